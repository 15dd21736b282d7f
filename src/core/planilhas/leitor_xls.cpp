// Reading legacy .xls: BIFF records inside an OLE2 compound file. Only the records that
// carry cell values are decoded; everything else is passed over by its length, and every
// length is checked against what holds it, so a damaged or hostile file ends in erro.

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/caminhos.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha_interno.h"

namespace velmora::leitor_planilha::detalhe {

namespace {

// Past this the file is no expense spreadsheet; it is not read into memory.
constexpr std::uint64_t MAX_ARQUIVO_XLS = 256ull << 20;

// The compound file contradicts itself (a chain that leaves the file, a loop): the file is
// no workbook or is badly damaged.
struct composto_invalido {
    std::string onde;
};
// A BIFF record or string overruns what holds it.
struct estrutura_invalida {
    std::string onde;
};
// A workbook that cannot be read here, with the reason for the user.
struct nao_suportado {
    std::string porque;
};

template <class Falha = estrutura_invalida>
std::uint8_t u8(std::string_view d, std::size_t p) {
    if (p >= d.size()) throw Falha{"registro curto"};
    return static_cast<std::uint8_t>(d[p]);
}
template <class Falha = estrutura_invalida>
std::uint16_t u16(std::string_view d, std::size_t p) {
    return static_cast<std::uint16_t>(u8<Falha>(d, p) | (u8<Falha>(d, p + 1) << 8));
}
template <class Falha = estrutura_invalida>
std::uint32_t u32(std::string_view d, std::size_t p) {
    return static_cast<std::uint32_t>(u16<Falha>(d, p)) |
           (static_cast<std::uint32_t>(u16<Falha>(d, p + 2)) << 16);
}
double f64(std::string_view d, std::size_t p) {
    const std::uint64_t bits = std::uint64_t{u32(d, p)} | (std::uint64_t{u32(d, p + 4)} << 32);
    return std::bit_cast<double>(bits);
}

// ---------------------------------------------------------------------------------------
// OLE2 compound file: just enough to read one stream of the root storage.

constexpr std::uint32_t FIM_DE_CADEIA = 0xFFFFFFFE;
constexpr std::uint32_t SETOR_LIVRE = 0xFFFFFFFF;

class arquivo_composto {
public:
    explicit arquivo_composto(std::string_view bytes) : m_bytes(bytes) {
        if (bytes.size() < 512) throw composto_invalido{"cabeçalho"};
        const unsigned deslocamento = u16<composto_invalido>(bytes, 0x1E);
        const unsigned deslocamento_mini = u16<composto_invalido>(bytes, 0x20);
        if ((deslocamento != 9 && deslocamento != 12) || deslocamento_mini != 6)
            throw composto_invalido{"tamanho de setor"};
        m_setor = std::size_t{1} << deslocamento;
        m_mini = std::size_t{1} << deslocamento_mini;
        m_corte = u32<composto_invalido>(bytes, 0x38);

        // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
        const std::uint32_t n_fat = u32<composto_invalido>(bytes, 0x2C);
        // NOTE: every FAT sector is a sector of the file. Without this bound, a small file
        // that names one sector over and over (a looping DIFAT) builds a FAT 127 times its
        // own size.
        if (n_fat > bytes.size() / m_setor) throw composto_invalido{"FAT"};
        std::vector<std::uint32_t> setores_fat;
        for (std::size_t i = 0; i < 109 && setores_fat.size() < n_fat; ++i)
            setores_fat.push_back(u32<composto_invalido>(bytes, 0x4C + 4 * i));
        std::uint32_t difat = u32<composto_invalido>(bytes, 0x44);
        for (std::size_t passos = 0;
             setores_fat.size() < n_fat && difat != FIM_DE_CADEIA && difat != SETOR_LIVRE;
             ++passos) {
            if (passos > bytes.size() / m_setor) throw composto_invalido{"DIFAT"};
            const std::string_view s = setor(difat);
            for (std::size_t i = 0; i + 4 < m_setor && setores_fat.size() < n_fat; i += 4)
                setores_fat.push_back(u32<composto_invalido>(s, i));
            difat = u32<composto_invalido>(s, m_setor - 4);
        }
        if (setores_fat.size() < n_fat) throw composto_invalido{"FAT"};
        for (const auto id : setores_fat) {
            const std::string_view s = setor(id);
            for (std::size_t i = 0; i < m_setor; i += 4)
                m_fat.push_back(u32<composto_invalido>(s, i));
        }

        m_diretorio = cadeia_fat(u32<composto_invalido>(bytes, 0x30), UINT64_MAX);
        if (m_diretorio.size() < 128) throw composto_invalido{"diretório"};
        // The root entry's stream holds the mini sectors of every small stream.
        m_mini_fluxo = cadeia_fat(u32<composto_invalido>(m_diretorio, 0x74),
                                  u32<composto_invalido>(m_diretorio, 0x78));
        const std::string mini_fat =
            cadeia_fat(u32<composto_invalido>(bytes, 0x3C),
                       std::uint64_t{u32<composto_invalido>(bytes, 0x40)} * m_setor);
        for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4)
            m_minifat.push_back(u32<composto_invalido>(mini_fat, i));
    }

    // The stream `nome` (ASCII, compared without case) of any storage, or nullopt.
    std::optional<std::string> fluxo(std::string_view nome) const {
        for (std::size_t e = 0; e + 128 <= m_diretorio.size(); e += 128) {
            const std::string_view entrada = std::string_view(m_diretorio).substr(e, 128);
            if (u8<composto_invalido>(entrada, 0x42) != 2) continue;  // not a stream
            const std::size_t bytes_nome = u16<composto_invalido>(entrada, 0x40);
            if (bytes_nome != 2 * (nome.size() + 1)) continue;
            bool igual = true;
            for (std::size_t i = 0; i < nome.size() && igual; ++i) {
                const std::uint16_t c = u16<composto_invalido>(entrada, 2 * i);
                igual = c < 0x80 && (static_cast<char>(c) | 0x20) == (nome[i] | 0x20);
            }
            if (!igual) continue;
            const std::uint32_t inicio = u32<composto_invalido>(entrada, 0x74);
            const std::uint32_t tamanho = u32<composto_invalido>(entrada, 0x78);
            return tamanho < m_corte ? cadeia_mini(inicio, tamanho) : cadeia_fat(inicio, tamanho);
        }
        return std::nullopt;
    }

private:
    std::string_view setor(std::uint32_t id) const {
        const std::uint64_t inicio = (std::uint64_t{id} + 1) * m_setor;
        if (inicio + m_setor > m_bytes.size()) throw composto_invalido{"setor fora do arquivo"};
        return m_bytes.substr(inicio, m_setor);
    }
    std::string_view mini_setor(std::uint32_t id) const {
        const std::uint64_t inicio = std::uint64_t{id} * m_mini;
        if (inicio + m_mini > m_mini_fluxo.size())
            throw composto_invalido{"mini setor fora do fluxo"};
        return std::string_view(m_mini_fluxo).substr(inicio, m_mini);
    }

    // The sectors of a chain, cut to `tamanho`. A chain with more links than there are
    // sectors loops; it is stopped there, so a looping chain cannot grow past the file.
    template <class Setor>
    static std::string cadeia(const std::vector<std::uint32_t>& tabela, std::uint32_t id,
                              std::uint64_t tamanho, std::size_t max_setores, Setor setor) {
        std::string r;
        for (std::size_t passos = 0; id != FIM_DE_CADEIA && r.size() < tamanho; ++passos) {
            if (id >= tabela.size() || passos >= max_setores)
                throw composto_invalido{"cadeia de setores"};
            r += setor(id);
            id = tabela[id];
        }
        if (tamanho != UINT64_MAX) {
            if (r.size() < tamanho) throw composto_invalido{"fluxo mais curto que o declarado"};
            r.resize(tamanho);
        }
        return r;
    }
    std::string cadeia_fat(std::uint32_t id, std::uint64_t tamanho) const {
        return cadeia(m_fat, id, tamanho, m_bytes.size() / m_setor,
                      [this](std::uint32_t i) { return setor(i); });
    }
    std::string cadeia_mini(std::uint32_t id, std::uint64_t tamanho) const {
        return cadeia(m_minifat, id, tamanho, m_mini_fluxo.size() / m_mini,
                      [this](std::uint32_t i) { return mini_setor(i); });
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
// BIFF records (Excel 97–2003 "BIFF8", and Excel 5/95 "BIFF5")

enum : std::uint16_t {
    BOF = 0x0809,
    EOF_ = 0x000A,
    BOUNDSHEET = 0x0085,
    CODEPAGE = 0x0042,
    DATEMODE = 0x0022,
    FILEPASS = 0x002F,
    FORMAT = 0x041E,
    XF = 0x00E0,
    SST = 0x00FC,
    CONTINUE = 0x003C,
    NUMBER = 0x0203,
    RK = 0x027E,
    MULRK = 0x00BD,
    LABELSST = 0x00FD,
    LABEL = 0x0204,
    RSTRING = 0x00D6,
    BOOLERR = 0x0205,
    FORMULA = 0x0006,
    STRING = 0x0207,
};

struct registro {
    std::uint16_t tipo = 0;
    std::string_view dados;
};

class fluxo_biff {
public:
    explicit fluxo_biff(std::string_view dados) : m_dados(dados) {}
    void ir(std::size_t pos) { m_pos = pos; }
    registro proximo() {
        const std::uint16_t tipo = u16(m_dados, m_pos);
        const std::uint16_t tamanho = u16(m_dados, m_pos + 2);
        if (m_pos + 4 + tamanho > m_dados.size())
            throw estrutura_invalida{"registro além do fluxo"};
        const registro r{tipo, m_dados.substr(m_pos + 4, tamanho)};
        m_pos += 4u + tamanho;
        return r;
    }
    // The records of type CONTINUE that follow, consumed.
    std::vector<std::string_view> continuacoes() {
        std::vector<std::string_view> r;
        while (m_pos + 4 <= m_dados.size() && u16(m_dados, m_pos) == CONTINUE)
            r.push_back(proximo().dados);
        return r;
    }

private:
    std::string_view m_dados;
    std::size_t m_pos = 0;
};

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_de_utf16(const std::u16string& u) {
    std::string r;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        texto::anexar(r, c);
    }
    return r;
}

// Bytes of a record and the CONTINUE records after it, read as one sequence. The
// characters of a string that cross into the next record are preceded there by a fresh
// flags byte that tells their width; other data just goes on.
class leitor_continuo {
public:
    explicit leitor_continuo(std::vector<std::string_view> pedacos)
        : m_pedacos(std::move(pedacos)) {}

    bool fim() {
        while (m_i < m_pedacos.size() && m_p >= m_pedacos[m_i].size()) ++m_i, m_p = 0;
        return m_i >= m_pedacos.size();
    }
    std::uint8_t byte() {
        if (fim()) throw estrutura_invalida{"texto cortado"};
        return u8(m_pedacos[m_i], m_p++);
    }
    std::uint16_t dois() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t quatro() { return dois() | (static_cast<std::uint32_t>(dois()) << 16); }
    void pular(std::uint64_t n) {
        while (n > 0) {
            if (fim()) throw estrutura_invalida{"texto cortado"};
            const std::size_t passo = std::min<std::uint64_t>(n, m_pedacos[m_i].size() - m_p);
            m_p += passo;
            n -= passo;
        }
    }

    // A BIFF8 string: count, flags, optional run count and phonetic size, the characters
    // (8-bit, that is U+0000–U+00FF, or UTF-16), then the runs and phonetic data, skipped.
    std::string texto() {
        const std::uint16_t n = dois();
        const std::uint8_t flags = byte();
        const std::uint16_t execucoes = (flags & 0x08) ? dois() : 0;
        const std::uint32_t fonetico = (flags & 0x04) ? quatro() : 0;
        bool largo = flags & 0x01;
        std::u16string u;
        u.reserve(n);
        for (std::uint16_t i = 0; i < n; ++i) {
            if (m_i < m_pedacos.size() && m_p >= m_pedacos[m_i].size() && m_p > 0) {
                if (++m_i >= m_pedacos.size()) throw estrutura_invalida{"texto cortado"};
                m_p = 0;
                largo = byte() & 0x01;
            }
            u.push_back(largo ? static_cast<char16_t>(dois()) : static_cast<char16_t>(byte()));
        }
        pular(4ull * execucoes + fonetico);
        return utf8_de_utf16(u);
    }

private:
    std::vector<std::string_view> m_pedacos;
    std::size_t m_i = 0;
    std::size_t m_p = 0;
};

// Windows-1252 at 0x80–0x9F, where it differs from Latin-1 (€ “ ” – — and others).
constexpr char16_t CP1252_80_9F[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// A BIFF5 workbook stores 8-bit text in its code page: Windows-1252 (what Brazilian
// Windows uses) is decoded; text in any other code page is refused unless it is ASCII.
std::string texto_8bits(std::string_view b, std::uint16_t pagina) {
    const bool cp1252 = pagina == 1252 || pagina == 0x8001 || pagina == 367;
    std::string r;
    for (const char ch : b) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && !cp1252)
            throw nao_suportado{"a planilha usa a codificação de texto " + std::to_string(pagina) +
                                ", que não é suportada; abra-a e salve-a como .xlsx"};
        texto::anexar(r, c >= 0x80 && c <= 0x9F ? CP1252_80_9F[c - 0x80] : c);
    }
    return r;
}

// An RK number: 30 bits of an integer or the top of a double, optionally divided by 100.
// A whole RK stays a whole number, as the sheet stored it.
double valor_rk(std::uint32_t rk, std::optional<std::int64_t>& inteiro) {
    const bool cem = rk & 0x01;
    double v;
    if (rk & 0x02) {
        const auto i = static_cast<std::int32_t>(rk) >> 2;
        if (!cem) inteiro = i;
        v = cem ? i / 100.0 : i;
    } else {
        v = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
        if (cem) v /= 100.0;
    }
    return v;
}

// The first worksheet of a BIFF workbook stream, cell by cell, into the grid.
class leitor_biff {
public:
    leitor_biff(std::string_view livro, grade& g) : m_fluxo(livro), m_grade(g) {}

    void ler() {
        globais();
        if (!m_inicio_aba)
            throw nao_suportado{"a pasta de trabalho não tem nenhuma aba de planilha"};
        aba();
    }

private:
    void globais() {
        registro r = m_fluxo.proximo();
        if (r.tipo != BOF)
            throw nao_suportado{
                "o formato desta planilha .xls (anterior ao Excel 5) não é suportado"};
        const std::uint16_t versao = u16(r.dados, 0);
        if (versao != 0x0600 && versao != 0x0500)
            throw nao_suportado{"o formato desta planilha .xls não é suportado"};
        m_biff8 = versao == 0x0600;
        while ((r = m_fluxo.proximo()).tipo != EOF_) {
            switch (r.tipo) {
                case FILEPASS:
                    throw nao_suportado{"a planilha está protegida por senha"};
                case CODEPAGE:
                    m_pagina = u16(r.dados, 0);
                    break;
                case DATEMODE:
                    m_data1904 = u16(r.dados, 0) == 1;
                    break;
                case XF:
                    m_formato_do_xf.push_back(u16(r.dados, 2));
                    break;
                case FORMAT:
                    m_codigos[u16(r.dados, 0)] = texto_curto(r.dados, 2, false);
                    break;
                case BOUNDSHEET:
                    // The first worksheet in order; chart and macro sheets have no cells.
                    if (!m_inicio_aba && u8(r.dados, 5) == 0) {
                        m_inicio_aba = u32(r.dados, 0);
                        m_grade.nomear_aba(texto_curto(r.dados, 6, true));
                    }
                    break;
                case SST:
                    if (m_biff8) textos_compartilhados(r);
                    break;
                default:
                    break;
            }
        }
    }

    // FORMAT and BOUNDSHEET texts: BIFF8 count (1 byte for sheet names, else 2), flags and
    // characters; BIFF5 a 1-byte count and 8-bit characters.
    std::string texto_curto(std::string_view d, std::size_t p, bool contagem_de_um_byte) const {
        if (p > d.size()) throw estrutura_invalida{"texto cortado"};
        if (!m_biff8) {
            const std::uint8_t n = u8(d, p);
            if (p + 1 + n > d.size()) throw estrutura_invalida{"texto cortado"};
            return texto_8bits(d.substr(p + 1, n), m_pagina);
        }
        if (!contagem_de_um_byte) return leitor_continuo({d.substr(p)}).texto();
        // A one-byte count: widen it into the two-byte form the string reader takes.
        std::string copia(1, static_cast<char>(u8(d, p)));
        copia += '\0';
        copia.append(d.substr(p + 1));
        return leitor_continuo({copia}).texto();
    }

    void textos_compartilhados(const registro& r) {
        std::vector<std::string_view> pedacos{r.dados};
        for (const auto c : m_fluxo.continuacoes()) pedacos.push_back(c);
        leitor_continuo l(std::move(pedacos));
        l.pular(4);
        const std::uint32_t unicos = l.quatro();
        // NOTE: the declared count is not trusted for memory; the strings present are read.
        for (std::uint32_t i = 0; i < unicos && !l.fim(); ++i) m_textos.push_back(l.texto());
    }

    bool e_data(std::uint16_t xf) const {
        if (xf >= m_formato_do_xf.size()) return false;
        const std::uint16_t id = m_formato_do_xf[xf];
        const auto it = m_codigos.find(id);
        return it != m_codigos.end() ? codigo_de_data(it->second) : formato_embutido_de_data(id);
    }

    celula numero(double v, std::uint16_t xf,
                  std::optional<std::int64_t> inteiro = std::nullopt) const {
        if (!std::isfinite(v)) throw estrutura_invalida{"número inválido"};
        // The 1904 date system counts from 1904-01-01, 1462 days after the 1900 system's day 0.
        if (e_data(xf)) return data_hora{m_data1904 ? v + 1462.0 : v};
        if (inteiro) return *inteiro;
        return v;
    }

    void por(std::uint16_t linha, std::uint16_t coluna, celula valor) {
        m_grade.por(linha, coluna, std::move(valor));
    }

    void aba() {
        m_fluxo.ir(*m_inicio_aba);
        if (m_fluxo.proximo().tipo != BOF) throw estrutura_invalida{"início da aba"};
        std::optional<std::pair<std::uint16_t, std::uint16_t>> texto_pendente;
        // Charts embedded in the sheet nest their own BOF ... EOF.
        for (int nivel = 1; nivel > 0;) {
            const registro r = m_fluxo.proximo();
            if (r.tipo == BOF) ++nivel;
            if (r.tipo == EOF_) --nivel;
            if (nivel != 1) continue;
            const std::string_view d = r.dados;
            switch (r.tipo) {
                case NUMBER:
                    por(u16(d, 0), u16(d, 2), numero(f64(d, 6), u16(d, 4)));
                    break;
                case RK: {
                    std::optional<std::int64_t> inteiro;
                    const double v = valor_rk(u32(d, 6), inteiro);
                    por(u16(d, 0), u16(d, 2), numero(v, u16(d, 4), inteiro));
                    break;
                }
                case MULRK: {
                    // <row, first column, (xf, rk) × n, last column>
                    const std::uint16_t primeira = u16(d, 2);
                    const std::size_t n = d.size() >= 6 ? (d.size() - 6) / 6 : 0;
                    for (std::size_t k = 0; k < n; ++k) {
                        std::optional<std::int64_t> inteiro;
                        const double v = valor_rk(u32(d, 6 + 6 * k), inteiro);
                        por(u16(d, 0), static_cast<std::uint16_t>(primeira + k),
                            numero(v, u16(d, 4 + 6 * k), inteiro));
                    }
                    break;
                }
                case LABELSST: {
                    const std::uint32_t i = u32(d, 6);
                    if (i >= m_textos.size())
                        throw estrutura_invalida{"texto compartilhado inexistente"};
                    if (!m_textos[i].empty()) por(u16(d, 0), u16(d, 2), m_textos[i]);
                    break;
                }
                case LABEL:
                case RSTRING: {
                    std::string s;
                    if (m_biff8) {
                        s = leitor_continuo({d.substr(std::min<std::size_t>(6, d.size()))}).texto();
                    } else {
                        const std::uint16_t n = u16(d, 6);
                        if (8u + n > d.size()) throw estrutura_invalida{"texto cortado"};
                        s = texto_8bits(d.substr(8, n), m_pagina);
                    }
                    if (!s.empty()) por(u16(d, 0), u16(d, 2), std::move(s));
                    break;
                }
                case BOOLERR:
                    // An error value (#N/A, #DIV/0!) holds no value.
                    if (u8(d, 7) == 0) por(u16(d, 0), u16(d, 2), celula{u8(d, 6) != 0});
                    break;
                case FORMULA:
                    formula(d, texto_pendente);
                    break;
                case STRING:
                    if (texto_pendente) {
                        std::string s = m_biff8 ? texto_de_formula(r) : texto_formula_biff5(d);
                        if (!s.empty())
                            por(texto_pendente->first, texto_pendente->second, std::move(s));
                        texto_pendente.reset();
                    }
                    break;
                default:
                    break;
            }
        }
    }

    // The cached result of a formula: a double, or a marker (0xFFFF in the last two bytes)
    // whose first byte says text (in the STRING record that follows), logical, error or empty.
    void formula(std::string_view d,
                 std::optional<std::pair<std::uint16_t, std::uint16_t>>& texto_pendente) {
        const std::uint16_t linha = u16(d, 0);
        const std::uint16_t coluna = u16(d, 2);
        texto_pendente.reset();
        if (u16(d, 12) != 0xFFFF) {
            por(linha, coluna, numero(f64(d, 6), u16(d, 4)));
            return;
        }
        switch (u8(d, 6)) {
            case 0:
                texto_pendente = {linha, coluna};
                break;
            case 1:
                por(linha, coluna, celula{u8(d, 8) != 0});
                break;
            default:
                break;  // an error value or the empty text
        }
    }

    std::string texto_de_formula(const registro& r) {
        std::vector<std::string_view> pedacos{r.dados};
        for (const auto c : m_fluxo.continuacoes()) pedacos.push_back(c);
        return leitor_continuo(std::move(pedacos)).texto();
    }

    std::string texto_formula_biff5(std::string_view d) const {
        const std::uint16_t n = u16(d, 0);
        if (2u + n > d.size()) throw estrutura_invalida{"texto cortado"};
        return texto_8bits(d.substr(2, n), m_pagina);
    }

    fluxo_biff m_fluxo;
    grade& m_grade;
    bool m_biff8 = true;
    std::uint16_t m_pagina = 1252;
    bool m_data1904 = false;
    std::optional<std::uint32_t> m_inicio_aba;
    std::vector<std::uint16_t> m_formato_do_xf;
    std::map<std::uint16_t, std::string> m_codigos;
    std::vector<std::string> m_textos;
};

// Encrypted Office 2007+ workbooks are compound files too, with this stream inside.
constexpr std::string_view PACOTE_CIFRADO = "EncryptedPackage";

}  // namespace

void ler_xls(const std::string& caminho, grade& g) {
    std::ifstream in(caminhos::de_utf8(caminho), std::ios::binary | std::ios::ate);
    if (!in) falhar(caminho, "erro de leitura do arquivo");
    const auto tamanho = static_cast<std::uint64_t>(in.tellg());
    if (tamanho > MAX_ARQUIVO_XLS)
        falhar(caminho, "o arquivo passa de 256 MiB, grande demais para uma planilha .xls");
    in.seekg(0);
    std::string bytes(tamanho, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(tamanho)))
        falhar(caminho, "erro de leitura do arquivo");
    try {
        const arquivo_composto composto(bytes);
        auto livro = composto.fluxo("Workbook");
        if (!livro) livro = composto.fluxo("Book");
        if (!livro && composto.fluxo(PACOTE_CIFRADO))
            falhar(caminho, "a planilha está protegida por senha");
        if (!livro) falhar(caminho, "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida");
        leitor_biff(*livro, g).ler();
    } catch (const composto_invalido& e) {
        falhar(caminho,
               "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida ou está danificado (" +
                   e.onde + ")");
    } catch (const estrutura_invalida& e) {
        falhar(caminho, "o arquivo .xls está danificado (" + e.onde + ")");
    } catch (const nao_suportado& e) {
        falhar(caminho, e.porque);
    }
}

}  // namespace velmora::leitor_planilha::detalhe
