// Reading legacy .xls (BIFF inside an OLE2 compound file). FreeXL reads the plain cells.
// It reports neither formula results (a formula cell comes back empty) nor logical values
// (a TRUE comes back as the number 1, an error such as #N/A as its error code), so the
// first worksheet's FORMULA, STRING and BOOLERR records are read here and take precedence:
// an amount computed by a formula must not vanish from a tax calculation.

#include "leitor_planilha_interno.h"

#include <freexl.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "texto.h"

namespace velmora::leitor_planilha::detalhe {

namespace {

// Past this the file is no expense spreadsheet; it is not read into memory.
constexpr std::uint64_t MAX_ARQUIVO_XLS = 256ull << 20;

// The structure of the file contradicts itself (a chain that leaves the file, a record
// that overruns its stream); turned into erro with the file's name at the top.
struct estrutura_invalida {
    std::string onde;
};

// A format that FreeXL reads but whose formula results are not decoded here.
struct nao_suportado {
    std::string porque;
};

std::uint8_t u8(std::string_view d, std::size_t p) {
    if (p >= d.size()) throw estrutura_invalida{"registro curto"};
    return static_cast<std::uint8_t>(d[p]);
}
std::uint16_t u16(std::string_view d, std::size_t p) {
    return static_cast<std::uint16_t>(u8(d, p) | (u8(d, p + 1) << 8));
}
std::uint32_t u32(std::string_view d, std::size_t p) {
    return static_cast<std::uint32_t>(u16(d, p)) | (static_cast<std::uint32_t>(u16(d, p + 2)) << 16);
}
double f64(std::string_view d, std::size_t p) {
    const std::uint64_t bits = std::uint64_t{u32(d, p)} | (std::uint64_t{u32(d, p + 4)} << 32);
    return std::bit_cast<double>(bits);
}

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_de_utf16(const std::u16string& u) {
    std::string r;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        texto::anexar(r, c);
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// OLE2 compound file: just enough to read one stream of the root storage.

constexpr std::uint32_t FIM_DE_CADEIA = 0xFFFFFFFE;
constexpr std::uint32_t SETOR_LIVRE = 0xFFFFFFFF;

class arquivo_composto {
public:
    explicit arquivo_composto(std::string_view bytes) : m_bytes(bytes) {
        if (bytes.size() < 512) throw estrutura_invalida{"cabeçalho"};
        const unsigned deslocamento = u16(bytes, 0x1E);
        const unsigned deslocamento_mini = u16(bytes, 0x20);
        if ((deslocamento != 9 && deslocamento != 12) || deslocamento_mini != 6)
            throw estrutura_invalida{"tamanho de setor"};
        m_setor = std::size_t{1} << deslocamento;
        m_mini = std::size_t{1} << deslocamento_mini;
        m_corte = u32(bytes, 0x38);

        // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
        const std::uint32_t n_fat = u32(bytes, 0x2C);
        std::vector<std::uint32_t> setores_fat;
        for (std::size_t i = 0; i < 109 && setores_fat.size() < n_fat; ++i)
            setores_fat.push_back(u32(bytes, 0x4C + 4 * i));
        std::uint32_t difat = u32(bytes, 0x44);
        for (std::size_t passos = 0; setores_fat.size() < n_fat && difat != FIM_DE_CADEIA && difat != SETOR_LIVRE;
             ++passos) {
            if (passos > bytes.size() / m_setor) throw estrutura_invalida{"DIFAT"};
            const std::string_view s = setor(difat);
            for (std::size_t i = 0; i + 4 < m_setor && setores_fat.size() < n_fat; i += 4)
                setores_fat.push_back(u32(s, i));
            difat = u32(s, m_setor - 4);
        }
        if (setores_fat.size() < n_fat) throw estrutura_invalida{"FAT"};
        for (const auto id : setores_fat) {
            const std::string_view s = setor(id);
            for (std::size_t i = 0; i < m_setor; i += 4) m_fat.push_back(u32(s, i));
        }

        m_diretorio = cadeia(m_fat, u32(bytes, 0x30), UINT64_MAX, [this](std::uint32_t id) { return setor(id); });
        if (m_diretorio.size() < 128) throw estrutura_invalida{"diretório"};
        // The root entry's stream holds the mini sectors of every small stream.
        m_mini_fluxo = cadeia(m_fat, u32(m_diretorio, 0x74), u32(m_diretorio, 0x78),
                              [this](std::uint32_t id) { return setor(id); });
        const std::string mini_fat = cadeia(m_fat, u32(bytes, 0x3C), std::uint64_t{u32(bytes, 0x40)} * m_setor,
                                            [this](std::uint32_t id) { return setor(id); });
        for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4) m_minifat.push_back(u32(mini_fat, i));
    }

    // The stream `nome` (ASCII, compared without case) of any storage, or nullopt.
    std::optional<std::string> fluxo(std::string_view nome) const {
        for (std::size_t e = 0; e + 128 <= m_diretorio.size(); e += 128) {
            const std::string_view entrada = std::string_view(m_diretorio).substr(e, 128);
            if (u8(entrada, 0x42) != 2) continue;  // not a stream
            const std::size_t bytes_nome = u16(entrada, 0x40);
            if (bytes_nome != 2 * (nome.size() + 1)) continue;
            bool igual = true;
            for (std::size_t i = 0; i < nome.size() && igual; ++i) {
                const std::uint16_t c = u16(entrada, 2 * i);
                igual = c < 0x80 && (static_cast<char>(c) | 0x20) == (nome[i] | 0x20);
            }
            if (!igual) continue;
            const std::uint32_t inicio = u32(entrada, 0x74);
            const std::uint32_t tamanho = u32(entrada, 0x78);
            if (tamanho < m_corte)
                return cadeia(m_minifat, inicio, tamanho, [this](std::uint32_t id) { return mini_setor(id); });
            return cadeia(m_fat, inicio, tamanho, [this](std::uint32_t id) { return setor(id); });
        }
        return std::nullopt;
    }

private:
    std::string_view setor(std::uint32_t id) const {
        const std::uint64_t inicio = (std::uint64_t{id} + 1) * m_setor;
        if (inicio + m_setor > m_bytes.size()) throw estrutura_invalida{"setor fora do arquivo"};
        return m_bytes.substr(inicio, m_setor);
    }
    std::string_view mini_setor(std::uint32_t id) const {
        const std::uint64_t inicio = std::uint64_t{id} * m_mini;
        if (inicio + m_mini > m_mini_fluxo.size()) throw estrutura_invalida{"mini setor fora do fluxo"};
        return std::string_view(m_mini_fluxo).substr(inicio, m_mini);
    }

    // The sectors of a chain, cut to `tamanho`; a chain longer than its table is a loop.
    template <class Setor>
    static std::string cadeia(const std::vector<std::uint32_t>& tabela, std::uint32_t id, std::uint64_t tamanho,
                              Setor setor) {
        std::string r;
        for (std::size_t passos = 0; id != FIM_DE_CADEIA && r.size() < tamanho; ++passos) {
            if (id >= tabela.size() || passos > tabela.size()) throw estrutura_invalida{"cadeia de setores"};
            r += setor(id);
            id = tabela[id];
        }
        if (tamanho != UINT64_MAX) {
            if (r.size() < tamanho) throw estrutura_invalida{"fluxo mais curto que o declarado"};
            r.resize(tamanho);
        }
        return r;
    }

    std::string_view m_bytes;
    std::size_t m_setor = 512;
    std::size_t m_mini = 64;
    std::uint32_t m_corte = 4096;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_minifat;
    std::string m_diretorio;
    std::string m_mini_fluxo;
};

// ---------------------------------------------------------------------------------------
// BIFF records

enum : std::uint16_t {
    BOF = 0x0809,
    EOF_ = 0x000A,
    BOUNDSHEET = 0x0085,
    XF = 0x00E0,
    FORMAT_BIFF8 = 0x041E,
    FORMAT_BIFF5 = 0x001E,
    DATEMODE = 0x0022,
    FORMULA = 0x0006,
    STRING = 0x0207,
    BOOLERR = 0x0205,
    CONTINUE = 0x003C,
};

struct registro {
    std::uint16_t tipo;
    std::string_view dados;
};

class fluxo_biff {
public:
    explicit fluxo_biff(std::string_view dados) : m_dados(dados) {}
    bool fim() const { return m_pos + 4 > m_dados.size(); }
    void ir(std::size_t pos) { m_pos = pos; }
    registro proximo() {
        const std::uint16_t tipo = u16(m_dados, m_pos);
        const std::uint16_t tamanho = u16(m_dados, m_pos + 2);
        if (m_pos + 4 + tamanho > m_dados.size()) throw estrutura_invalida{"registro além do fluxo"};
        const registro r{tipo, m_dados.substr(m_pos + 4, tamanho)};
        m_pos += 4u + tamanho;
        return r;
    }
    std::optional<std::uint16_t> tipo_seguinte() const {
        if (fim()) return std::nullopt;
        return u16(m_dados, m_pos);
    }

private:
    std::string_view m_dados;
    std::size_t m_pos = 0;
};

// A BIFF8 Unicode string (count, flags, optional rich-text and phonetic sizes, then 8-bit
// or UTF-16 characters). When it runs into CONTINUE records each of them starts with a new
// flags byte that says how wide the rest of the characters are.
std::string texto_biff8(const std::vector<std::string_view>& pedacos) {
    std::string_view d = pedacos.at(0);
    const std::uint16_t n = u16(d, 0);
    const std::uint8_t flags = u8(d, 2);
    std::size_t p = 3;
    if (flags & 0x08) p += 2;  // rich-text run count
    if (flags & 0x04) p += 4;  // phonetic block size
    bool largo = flags & 0x01;
    std::size_t pedaco = 0;
    std::u16string u;
    u.reserve(n);
    for (std::uint16_t i = 0; i < n; ++i) {
        while (p >= d.size()) {
            if (++pedaco >= pedacos.size()) throw estrutura_invalida{"texto cortado"};
            d = pedacos[pedaco];
            largo = u8(d, 0) & 0x01;
            p = 1;
        }
        if (largo) {
            u.push_back(static_cast<char16_t>(u16(d, p)));
            p += 2;
        } else {
            u.push_back(static_cast<char16_t>(u8(d, p)));
            p += 1;
        }
    }
    return utf8_de_utf16(u);
}

// The results that FreeXL leaves out, by (row, column) of the first worksheet; a missing
// cell here (an error value, an empty text) overrides what FreeXL reports.
using posicao = std::pair<std::uint32_t, std::uint32_t>;

std::map<posicao, celula> formulas_e_logicos(std::string_view livro) {
    fluxo_biff f(livro);
    registro r = f.proximo();
    if (r.tipo != BOF) throw nao_suportado{"versão de .xls anterior ao Excel 5"};
    const std::uint16_t versao = u16(r.dados, 0);
    if (versao != 0x0600 && versao != 0x0500) throw nao_suportado{"versão de .xls não reconhecida"};
    const bool biff8 = versao == 0x0600;

    // Workbook globals: the first worksheet's offset, cell formats and the date system.
    std::optional<std::uint32_t> inicio_aba;
    std::vector<std::uint16_t> formato_do_xf;
    std::map<std::uint16_t, std::string> codigos;
    bool data1904 = false;
    while ((r = f.proximo()).tipo != EOF_) {
        switch (r.tipo) {
            case BOUNDSHEET:
                if (!inicio_aba && u8(r.dados, 5) == 0) inicio_aba = u32(r.dados, 0);
                break;
            case XF: formato_do_xf.push_back(u16(r.dados, 2)); break;
            case FORMAT_BIFF8:
                if (biff8) codigos[u16(r.dados, 0)] = texto_biff8({r.dados.substr(2)});
                break;
            case FORMAT_BIFF5:
                if (!biff8) codigos[u16(r.dados, 0)] = std::string(r.dados.substr(3, u8(r.dados, 2)));
                break;
            case DATEMODE: data1904 = u16(r.dados, 0) == 1; break;
            default: break;
        }
    }
    std::map<posicao, celula> celulas;
    if (!inicio_aba) return celulas;

    const auto e_data = [&](std::uint16_t xf) {
        if (xf >= formato_do_xf.size()) return false;
        const auto it = codigos.find(formato_do_xf[xf]);
        return it != codigos.end() ? codigo_de_data(it->second) : formato_embutido_de_data(formato_do_xf[xf]);
    };

    // The worksheet substream; charts embedded in it nest their own BOF ... EOF.
    f.ir(*inicio_aba);
    if (f.proximo().tipo != BOF) throw estrutura_invalida{"início da aba"};
    std::optional<posicao> texto_pendente;
    for (int nivel = 1; nivel > 0;) {
        r = f.proximo();
        if (r.tipo == BOF) ++nivel;
        if (r.tipo == EOF_) --nivel;
        if (nivel != 1) continue;
        if (r.tipo == FORMULA) {
            const posicao pos{u16(r.dados, 0), u16(r.dados, 2)};
            texto_pendente.reset();
            if (u16(r.dados, 12) != 0xFFFF) {
                const double v = f64(r.dados, 6);
                if (!std::isfinite(v)) celulas[pos] = celula{};
                else if (e_data(u16(r.dados, 4))) celulas[pos] = data_hora{data1904 ? v + 1462.0 : v};
                else celulas[pos] = v;
                continue;
            }
            switch (u8(r.dados, 6)) {
                case 0: texto_pendente = pos; break;  // the text follows in a STRING record
                case 1: celulas[pos] = celula{u8(r.dados, 8) != 0}; break;
                default: celulas[pos] = celula{}; break;  // an error value or the empty text
            }
        } else if (r.tipo == STRING && texto_pendente) {
            if (!biff8) throw nao_suportado{"fórmulas de texto numa planilha do Excel 95"};
            std::vector<std::string_view> pedacos{r.dados};
            while (f.tipo_seguinte() == CONTINUE) pedacos.push_back(f.proximo().dados);
            std::string s = texto_biff8(pedacos);
            celulas[*texto_pendente] = s.empty() ? celula{} : celula{std::move(s)};
            texto_pendente.reset();
        } else if (r.tipo == BOOLERR) {
            const posicao pos{u16(r.dados, 0), u16(r.dados, 2)};
            celulas[pos] = u8(r.dados, 7) == 0 ? celula{u8(r.dados, 6) != 0} : celula{};
        }
    }
    return celulas;
}

std::map<posicao, celula> resultados_de_formulas(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary | std::ios::ate);
    if (!in) falhar(caminho, "erro de leitura do arquivo");
    const auto tamanho = static_cast<std::uint64_t>(in.tellg());
    if (tamanho > MAX_ARQUIVO_XLS) falhar(caminho, "o arquivo .xls passa de 256 MiB");
    in.seekg(0);
    std::string bytes(tamanho, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(tamanho))) falhar(caminho, "erro de leitura do arquivo");
    try {
        const arquivo_composto composto(bytes);
        auto livro = composto.fluxo("Workbook");
        if (!livro) livro = composto.fluxo("Book");
        if (!livro) falhar(caminho, "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida (não há pasta de trabalho)");
        return formulas_e_logicos(*livro);
    } catch (const estrutura_invalida& e) {
        falhar(caminho, "o arquivo .xls está danificado (" + e.onde + ")");
    } catch (const nao_suportado& e) {
        falhar(caminho, "não é possível ler " + e.porque + "; abra a planilha e salve-a como .xlsx");
    }
}

// ---------------------------------------------------------------------------------------
// FreeXL

std::string motivo_freexl(int codigo) {
    switch (codigo) {
        case FREEXL_FILE_NOT_FOUND: return "o arquivo não pôde ser aberto";
        case FREEXL_INSUFFICIENT_MEMORY: return "memória insuficiente";
        case FREEXL_CRAFTED_FILE:
            return "o arquivo está gravemente danificado ou foi adulterado; ele foi recusado por segurança";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida (ou está protegido por senha)";
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER: return "a planilha usa uma codificação de texto não suportada";
        default:
            return "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida ou está danificado (código FreeXL " +
                   std::to_string(codigo) + ")";
    }
}

// Closes the handle however the reading ends.
class pasta_xls {
public:
    explicit pasta_xls(const std::string& caminho) {
        const void* h = nullptr;
        const int r = freexl_open(caminho.c_str(), &h);
        // NOTE: on failure FreeXL has already freed what it allocated; the handle is not closed.
        if (r != FREEXL_OK) falhar(caminho, motivo_freexl(r));
        m_h = h;
    }
    ~pasta_xls() { freexl_close(m_h); }
    pasta_xls(const pasta_xls&) = delete;
    pasta_xls& operator=(const pasta_xls&) = delete;
    const void* h() const { return m_h; }

private:
    const void* m_h = nullptr;
};

}  // namespace

void ler_xls(const std::string& caminho, grade& g) {
    const pasta_xls pasta(caminho);
    const void* h = pasta.h();
    const auto verificar = [&](int r) {
        if (r != FREEXL_OK) falhar(caminho, motivo_freexl(r));
    };

    unsigned int info = 0;
    verificar(freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info));
    if (info == FREEXL_BIFF_OBFUSCATED) falhar(caminho, "a planilha está protegida por senha");
    verificar(freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &info));
    if (info == 0) falhar(caminho, "a pasta de trabalho não tem nenhuma aba de planilha");
    verificar(freexl_select_active_worksheet(h, 0));
    const char* nome = nullptr;
    if (freexl_get_worksheet_name(h, 0, &nome) == FREEXL_OK && nome) g.nomear_aba(texto::utf8_valido(nome));

    const auto resultados = resultados_de_formulas(caminho);

    unsigned int linhas = 0;
    unsigned short colunas = 0;
    verificar(freexl_worksheet_dimensions(h, &linhas, &colunas));
    for (unsigned int l = 0; l < linhas; ++l) {
        for (unsigned short c = 0; c < colunas; ++c) {
            if (resultados.contains({l, c})) continue;
            FreeXL_CellValue v;
            verificar(freexl_get_cell_value(h, l, c, &v));
            const auto posicao = [&] { return letras_coluna(c) + std::to_string(l + 1); };
            switch (v.type) {
                case FREEXL_CELL_NULL: break;
                case FREEXL_CELL_INT: g.por(l, c, celula{std::int64_t{v.value.int_value}}); break;
                case FREEXL_CELL_DOUBLE: g.por(l, c, celula{v.value.double_value}); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    if (v.value.text_value && *v.value.text_value)
                        g.por(l, c, celula{texto::utf8_valido(v.value.text_value)});
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    // FreeXL hands dates over as text ("2023-01-15 10:20:30"); they go back
                    // to the serial that the sheet stored, as in .xlsx.
                    const auto serial = serial_de_iso(v.value.text_value ? v.value.text_value : "");
                    if (!serial) falhar(caminho, "data inválida na célula " + posicao());
                    g.por(l, c, data_hora{*serial});
                    break;
                }
                default: falhar(caminho, "tipo de célula desconhecido na célula " + posicao());
            }
        }
    }
    for (const auto& [pos, valor] : resultados) g.por(pos.first, pos.second, valor);
}

}  // namespace velmora::leitor_planilha::detalhe
