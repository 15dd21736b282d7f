#include "planilhas/xlsx_escrita.h"

#include <limits.h>
#include <signal.h>

#include "planilhas/xlsx_escrita_interno.h"
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/sistema.h"
#include "base/texto.h"
#include "planilhas/xlsx_tema.h"
#include "planilhas/zip_escrita.h"

namespace velmora::xlsx {

namespace {

// A whole number of cents below ten trillion (an amount, a date's serial), written without
// the general search for the fewest digits: the decimal of those cents is the shortest that
// reads back, as no other decimal of as few digits lies within half a unit of the last place
// of a double that small. 0 when `v` is no such number (and for zero, whose sign the general
// way keeps).
std::size_t escrever_centavos(char* p, double v) {
    if (!(v != 0.0 && std::fabs(v) < 1e13)) return 0;
    const long long k = std::llround(v * 100.0);
    if (static_cast<double>(k) / 100.0 != v) return 0;
    char* o = p;
    if (k < 0) *o++ = '-';
    const unsigned long long a =
        k < 0 ? 0ULL - static_cast<unsigned long long>(k) : static_cast<unsigned long long>(k);
    o = std::to_chars(o, o + 20, a / 100).ptr;
    const auto centavos = static_cast<unsigned>(a % 100);
    if (centavos) {
        *o++ = '.';
        *o++ = static_cast<char>('0' + centavos / 10);
        if (centavos % 10) *o++ = static_cast<char>('0' + centavos % 10);
    }
    return static_cast<std::size_t>(o - p);
}

}  // namespace

// A number as spreadsheet files write it, whatever the locale: the fewest significant digits
// that read back as the same double, laid out as printf's "%.16G" lays them out (plain from
// 0.0001 up to 16 integer digits, else with an upper-case exponent of two digits or more):
// "0.012", "999.94", "94.44444444444444", "1E+20". (Sixteen digits, as other writers take,
// write the double nearest 999.94 as "999.9400000000001", and cannot tell some doubles apart.)
// At most 26 characters.
std::size_t escrever_numero(char* p, double v) {
    if (const std::size_t n = escrever_centavos(p, v)) return n;
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* q = buf;
    char* o = p;
    if (*q == '-') *o++ = *q++;
    char digitos[24];
    int k = 0;
    for (; q != r.ptr && *q != 'e'; ++q)
        if (*q != '.') digitos[k++] = *q;
    ++q;  // the 'e'
    const bool negativo = *q++ == '-';
    int e = 0;
    for (; q != r.ptr; ++q) e = e * 10 + (*q - '0');
    if (negativo) e = -e;
    if (k == 1 && digitos[0] == '0') {
        *o++ = '0';
    } else if (e >= -4 && e < 16) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i) *o++ = i < k ? digitos[i] : '0';
            if (k > e + 1) *o++ = '.';
            for (int i = e + 1; i < k; ++i) *o++ = digitos[i];
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int i = 0; i < -e - 1; ++i) *o++ = '0';
            for (int i = 0; i < k; ++i) *o++ = digitos[i];
        }
    } else {
        *o++ = digitos[0];
        if (k > 1) *o++ = '.';
        for (int i = 1; i < k; ++i) *o++ = digitos[i];
        *o++ = 'E';
        *o++ = e < 0 ? '-' : '+';
        const int a = e < 0 ? -e : e;
        if (a < 10) *o++ = '0';
        o = std::to_chars(o, o + 4, a).ptr;
    }
    return static_cast<std::size_t>(o - p);
}

namespace {

const celula CELULA_VAZIA{};

// The column's number format for a cell below the header row that holds a value.
const std::string* numero_da_coluna(const aba& a, std::size_t linha, std::size_t coluna,
                                    const celula& v) {
    if (linha == 0 || a.formato_coluna.empty() || vazia(v)) return nullptr;
    if (const auto* s = std::get_if<texto_compartilhado>(&v); s && s->empty()) return nullptr;
    const auto it = a.formato_coluna.find(coluna);
    return it == a.formato_coluna.end() ? nullptr : &it->second;
}

[[noreturn]] void falhar(const std::string& caminho, const std::string& porque) {
    throw erro("Não foi possível gravar a planilha '" + texto::seguro(caminho) + "': " + porque +
               ".");
}

// Whether the disk that holds `caminho` has no room left: the error says so, or the
// filesystem does (the write that failed may not be the last call that set errno).
bool disco_cheio(const std::string& caminho, int erro_sistema) {
    if (erro_sistema == ENOSPC) return true;
#ifdef EDQUOT
    if (erro_sistema == EDQUOT) return true;
#endif
    return sistema::disco_cheio(caminhos::utf8(caminhos::de_utf8(caminho).parent_path()));
}

[[noreturn]] void falhar_ao_gravar(const std::string& caminho, int sistema) {
    if (disco_cheio(caminho, sistema))
        throw erro("Disco cheio ao gravar a planilha '" + texto::seguro(caminho) +
                   "': libere espaço no disco e processe o arquivo de novo.");
    if (sistema == ENOMEM) falhar(caminho, "memória insuficiente");
    if (sistema != 0)
        falhar(caminho, "erro ao gravar no disco (" +
                            motivo_sistema(std::error_code(sistema, std::generic_category())) +
                            ")");
    falhar(caminho, "erro ao gravar no disco");
}

// A sheet name as a formula quotes it: 'Fora do cálculo', IRRF. Letters, digits, '_' and '.'
// go bare; anything else, bytes of accented letters included, asks for quotes, and a quote
// inside is doubled.
std::string nome_citado(const std::string& nome) {
    const bool simples = !nome.empty() && std::all_of(nome.begin(), nome.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '.';
    });
    if (simples) return nome;
    return "'" + texto::substituir(nome, "'", "''") + "'";
}

// ASCII letters in lower case; other bytes as they are, whatever the locale.
std::string minusculas(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// "C" for column 2, from 0.
std::string letras_da_coluna(std::size_t coluna) {
    std::string letras;
    for (std::size_t n = coluna + 1; n > 0; n = (n - 1) / 26)
        letras.insert(letras.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letras;
}

// "C5" for row 4 and column 2, both from 0.
std::string referencia(std::size_t linha, std::size_t coluna) {
    return letras_da_coluna(coluna) + std::to_string(linha + 1);
}

// "$C$5".
std::string referencia_absoluta(std::size_t linha, std::size_t coluna) {
    return "$" + letras_da_coluna(coluna) + "$" + std::to_string(linha + 1);
}

// "A1:K12", or "A1" for one cell.
std::string intervalo(std::size_t l0, std::size_t c0, std::size_t l1, std::size_t c1) {
    if (l0 == l1 && c0 == c1) return referencia(l0, c0);
    return referencia(l0, c0) + ":" + referencia(l1, c1);
}

// Code points of UTF-8 text: every byte that does not continue a sequence.
std::size_t pontos_de_codigo(std::string_view s) {
    std::size_t n = 0;
    for (const char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

// The bytes a text between tags cannot hold as they are: the markup characters, and the
// control characters other than tab and line feed.
// NOTE: XML 1.0 cannot hold those controls, not even as references; spreadsheets write them
// as "_x000D_" and read them back as the character.
constexpr std::array<bool, 256> ESCAPAR = [] {
    std::array<bool, 256> r{};
    for (int u = 0; u < 0x20; ++u) r[static_cast<std::size_t>(u)] = u != '\t' && u != '\n';
    r['&'] = r['<'] = r['>'] = true;
    return r;
}();

// Markup characters as entities; double quotes too inside an attribute's value.
std::string escapado(std::string_view s, bool aspas) {
    std::string r;
    r.reserve(s.size());
    for (const char ch : s) {
        if (ch == '&')
            r += "&amp;";
        else if (ch == '<')
            r += "&lt;";
        else if (ch == '>')
            r += "&gt;";
        else if (ch == '"' && aspas)
            r += "&quot;";
        else
            r += ch;
    }
    return r;
}

// Text for an attribute's value, escaped.
std::string atributo(std::string_view s) {
    return escapado(s, true);
}

// Text between tags, escaped.
std::string dados(std::string_view s) {
    return escapado(s, false);
}

const char* const DECLARACAO = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const NS_PLANILHA = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const NS_RELACOES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const NS_PACOTE = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const TIPO_CONTEUDO = "application/vnd.openxmlformats-officedocument.";

// The zip's deflate level. Measured on the 1,000-page reports' workbooks (bench/README.md):
// level 1 takes a third of the default level's time for files a few percent larger.
constexpr int NIVEL_DEFLATE = 1;

// One part of the package being written: its XML gathered in a block and handed to the
// zip as the block fills.
class parte {
public:
    parte(zip::escritor& z, std::string_view nome)
        : m_zip(z),
          m_buf(std::make_unique<char[]>(BLOCO)),
          m_p(m_buf.get()),
          m_fim(m_buf.get() + BLOCO) {
        m_zip.abrir(nome);
    }
    ~parte() = default;
    parte(const parte&) = delete;
    parte& operator=(const parte&) = delete;

    parte& operator<<(std::string_view s) {
        if (static_cast<std::size_t>(m_fim - m_p) < s.size()) {
            descarregar();
            if (s.size() > BLOCO) {
                m_zip.escrever(s);
                return *this;
            }
        }
        std::memcpy(m_p, s.data(), s.size());
        m_p += s.size();
        return *this;
    }
    parte& operator<<(std::size_t n) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        return *this << std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    }
    void numero(double v) {
        char buf[32];
        *this << std::string_view(buf, escrever_numero(buf, v));
    }
    // Text between tags, escaped, straight into the block.
    void texto(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t j = i;
            while (j < s.size() && !ESCAPAR[static_cast<unsigned char>(s[j])]) ++j;
            *this << s.substr(i, j - i);
            if (j == s.size()) break;
            const auto u = static_cast<unsigned char>(s[j]);
            if (u == '&') {
                *this << "&amp;";
            } else if (u == '<') {
                *this << "&lt;";
            } else if (u == '>') {
                *this << "&gt;";
            } else {
                static const char HEX[] = "0123456789ABCDEF";
                const char esc[] = {'_', 'x', '0', '0', HEX[u >> 4], HEX[u & 0xF], '_'};
                *this << std::string_view(esc, sizeof esc);
            }
            i = j + 1;
        }
    }
    void descarregar() {
        m_zip.escrever(std::string_view(m_buf.get(), static_cast<std::size_t>(m_p - m_buf.get())));
        m_p = m_buf.get();
    }

private:
    static constexpr std::size_t BLOCO = 1 << 18;
    zip::escritor& m_zip;
    std::unique_ptr<char[]> m_buf;
    char* m_p;
    char* m_fim;
};

// A small part written whole.
void parte_inteira(zip::escritor& z, std::string_view nome, std::string_view xml) {
    z.abrir(nome);
    z.escrever(xml);
}

// The look of a cell as the styles part keys it: its number format, solid fill and weight.
struct estilo {
    std::string_view numero;
    std::int64_t preenchimento = -1;  // RGB, or -1 for none
    bool negrito = false;
    bool quebrar = false;
    bool operator==(const estilo&) const = default;
    bool vazio() const { return numero.empty() && preenchimento < 0 && !negrito && !quebrar; }
};

// The workbook's cell styles, numbered in order of first use from 1 (0 is the default), as
// the styles part lists them.
class estilos {
public:
    std::size_t indice(const estilo& e) {
        if (e.vazio()) return 0;
        const auto chave =
            std::make_tuple(std::string(e.numero), e.preenchimento, e.negrito, e.quebrar);
        const auto [it, novo] = m_indices.emplace(chave, m_lista.size() + 1);
        if (novo) m_lista.push_back(chave);
        return it->second;
    }

    std::string xml() const {
        // Number formats, fonts and fills each numbered in order of first use.
        std::map<std::string, std::size_t> formatos;
        std::vector<std::string> lista_formatos;
        std::vector<bool> fontes{false};  // 0: regular
        std::vector<std::int64_t> cores;
        struct xf {
            std::size_t numero = 0, fonte = 0, preenchimento = 0;
            bool quebrar = false;
        };
        std::vector<xf> xfs{xf{}};
        for (const auto& [numero, cor, negrito, quebrar] : m_lista) {
            xf x;
            x.quebrar = quebrar;
            if (!numero.empty()) {
                const auto [it, novo] = formatos.emplace(numero, 164 + lista_formatos.size());
                if (novo) lista_formatos.push_back(numero);
                x.numero = it->second;
            }
            const auto f = std::find(fontes.begin(), fontes.end(), negrito);
            x.fonte = static_cast<std::size_t>(f - fontes.begin());
            if (f == fontes.end()) fontes.push_back(negrito);
            if (cor >= 0) {
                const auto c = std::find(cores.begin(), cores.end(), cor);
                x.preenchimento = 2 + static_cast<std::size_t>(c - cores.begin());
                if (c == cores.end()) cores.push_back(cor);
            }
            xfs.push_back(x);
        }
        std::string s = DECLARACAO;
        s += "<styleSheet xmlns=\"";
        s += NS_PLANILHA;
        s += "\">";
        if (!lista_formatos.empty()) {
            s += "<numFmts count=\"" + std::to_string(lista_formatos.size()) + "\">";
            for (std::size_t i = 0; i < lista_formatos.size(); ++i)
                s += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" +
                     atributo(lista_formatos[i]) + "\"/>";
            s += "</numFmts>";
        }
        s += "<fonts count=\"" + std::to_string(fontes.size()) + "\">";
        for (const bool negrito : fontes) {
            s += "<font>";
            if (negrito) s += "<b/>";
            s += "<sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
                 "<scheme val=\"minor\"/></font>";
        }
        s += "</fonts><fills count=\"" + std::to_string(2 + cores.size()) + "\">";
        s += "<fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill>";
        for (const std::int64_t cor : cores) {
            char rgb[16];
            std::snprintf(rgb, sizeof rgb, "FF%06X", static_cast<unsigned>(cor & 0xFFFFFF));
            s += std::string("<fill><patternFill patternType=\"solid\"><fgColor rgb=\"") + rgb +
                 "\"/><bgColor rgb=\"" + rgb + "\"/></patternFill></fill>";
        }
        s += "</fills><borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/>"
             "</border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
             "fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
        s += "<cellXfs count=\"" + std::to_string(xfs.size()) + "\">";
        for (const xf& x : xfs) {
            s += "<xf numFmtId=\"" + std::to_string(x.numero) + "\" fontId=\"" +
                 std::to_string(x.fonte) + "\" fillId=\"" + std::to_string(x.preenchimento) +
                 "\" borderId=\"0\" xfId=\"0\"";
            if (x.numero) s += " applyNumberFormat=\"1\"";
            if (x.fonte) s += " applyFont=\"1\"";
            if (x.preenchimento) s += " applyFill=\"1\"";
            s += x.quebrar ? " applyAlignment=\"1\"><alignment wrapText=\"1\"/></xf>" : "/>";
        }
        s += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
             "builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
             "defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
             "</styleSheet>";
        return s;
    }

private:
    using chave = std::tuple<std::string, std::int64_t, bool, bool>;
    std::map<chave, std::size_t> m_indices;
    std::vector<chave> m_lista;
};

// Excel's column width for one typed as `largura` characters: whole pixels of a 7-pixel
// digit plus 5 of padding, in 1/256 of a character.
double largura_gravada(double largura) {
    if (largura <= 0) return 0;
    const double pixels =
        largura < 1 ? std::floor(largura * 12.0 + 0.5) : std::floor(largura * 7.0 + 0.5) + 5.0;
    return std::floor(pixels / 7.0 * 256.0) / 256.0;
}

// The width in characters a column takes when `largura` is the width it should show: the
// padding is part of what the file stores.
double largura_digitada(double largura) {
    if (largura < 2.0) return largura;
    return (largura * 7.0 - 5.0) / 7.0;
}

// The default width of a column, in typed characters, and its pixels.
constexpr double LARGURA_PADRAO = 8.43;
constexpr std::uint32_t PIXELS_COLUNA_PADRAO = 64;
constexpr std::uint32_t PIXELS_LINHA_PADRAO = 20;
constexpr double ALTURA_PADRAO = 15.0;  // a row's default height, in points
// A chart's size in pixels, and pixels to drawing units (EMU).
constexpr std::uint32_t PIXELS_LARGURA_GRAFICO = 480, PIXELS_ALTURA_GRAFICO = 288;
constexpr std::uint32_t EMU_POR_PIXEL = 9525;

struct coluna_info {
    double largura = LARGURA_PADRAO;  // typed characters
    bool oculta = false;
};

// Where a chart sits: the cells under its corners and the offsets into them, in pixels.
struct ancora {
    std::size_t col_de = 0, linha_de = 0, col_ate = 0, linha_ate = 0;
    std::uint32_t x_ate = 0, y_ate = 0;
};

struct grafico_gravado {
    grafico_colunas g;
    std::string aba;  // the sheet's name
    ancora posicao;
    std::size_t numero = 0;  // chartN.xml
};

struct aba_gravada {
    std::string nome;
    std::optional<std::string> filtro;  // "'Nome'!$A$1:$K$12"
    std::size_t linhas_repetidas = 0, colunas_repetidas = 0;
    std::optional<std::size_t> grafico;  // index into the workbook's charts
    std::size_t desenho = 0;             // drawingN.xml, 0 for none
};

// One workbook being written: every sheet streamed into the zip as it comes, then the parts
// that describe them.
class pasta {
public:
    pasta(std::FILE* arquivo, const std::string& final)
        : m_final(final), m_zip(arquivo, NIVEL_DEFLATE) {}

    void escrever(const aba& a) {
        aba_gravada g;
        g.nome = nome_valido(a.nome);
        m_aba = g.nome;
        const std::size_t indice = m_abas.size();
        const std::string citado = nome_citado(g.nome);

        std::map<std::size_t, coluna_info> colunas;
        for (const auto& [c, w] : a.larguras) {
            exigir_coluna(c);
            colunas[c].largura = largura_digitada(w);
        }
        for (const std::size_t c : a.colunas_ocultas) {
            exigir_coluna(c);
            auto& info = colunas[c];
            info.largura =
                a.larguras.count(c) ? largura_digitada(a.larguras.at(c)) : LARGURA_PADRAO;
            info.oculta = true;
        }
        const ajustes_impressao& p = a.impressao;

        // The written area: every cell that gets a value or a style, and the columns given a
        // width (the part names it before the cells).
        std::optional<area> dim;
        const auto estender = [&](std::size_t l, std::size_t c) {
            if (!dim) {
                dim = area{l, c, l, c};
                return;
            }
            dim->primeira_linha = std::min(dim->primeira_linha, l);
            dim->ultima_linha = std::max(dim->ultima_linha, l);
            dim->primeira_coluna = std::min(dim->primeira_coluna, c);
            dim->ultima_coluna = std::max(dim->ultima_coluna, c);
        };
        percorrer(a, [&](std::size_t l, std::size_t c, const celula& v, const estilo& e) {
            if (grava_algo(v, e)) {
                exigir_celula(l, c);
                estender(l, c);
            }
        });
        // A row given a height is written even without cells, and counts in the area's rows.
        // NOTE: only rows the sheet's cells, formats and fills reach keep their heights.
        const std::size_t limite = linhas_alcancadas(a);
        const auto& alturas = a.alturas;
        for (const auto& [l, _] : alturas) {
            if (l >= limite) break;
            exigir_celula(l, 0);
            if (!dim) {
                dim = area{l, 0, l, 0};
            } else {
                dim->primeira_linha = std::min(dim->primeira_linha, l);
                dim->ultima_linha = std::max(dim->ultima_linha, l);
            }
        }
        // NOTE: of the columns, only hidden ones of a width of their own widen the area.
        std::optional<std::pair<std::size_t, std::size_t>> cols_dim;
        for (const auto& [c, info] : colunas)
            if (info.oculta && info.largura != LARGURA_PADRAO)
                cols_dim = cols_dim ? std::make_pair(std::min(cols_dim->first, c), c)
                                    : std::make_pair(c, c);
        std::string dimensao = "A1";
        if (dim) {
            std::size_t c0 = dim->primeira_coluna, c1 = dim->ultima_coluna;
            if (cols_dim) {
                c0 = std::min(c0, cols_dim->first);
                c1 = std::max(c1, cols_dim->second);
            }
            dimensao = intervalo(dim->primeira_linha, c0, dim->ultima_linha, c1);
        } else if (cols_dim) {
            dimensao = intervalo(0, cols_dim->first, 0, cols_dim->second);
        }

        const std::string nome_parte = "xl/worksheets/sheet" + std::to_string(indice + 1) + ".xml";
        parte x(m_zip, nome_parte);
        x << DECLARACAO << "<worksheet xmlns=\"" << NS_PLANILHA << "\" xmlns:r=\"" << NS_RELACOES
          << "\">";
        // A print scale of its own replaces fitting to the page.
        const bool escala = p.escala >= 10 && p.escala <= 400;
        const bool ajustar = p.uma_pagina_de_largura && !escala;
        if (ajustar) x << "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";
        x << "<dimension ref=\"" << dimensao << "\"/>";
        x << "<sheetViews><sheetView " << (indice == 0 ? "tabSelected=\"1\" " : "")
          << "workbookViewId=\"0\"";
        if (p.linhas_congeladas > 0) {
            x << "><pane ySplit=\"" << p.linhas_congeladas << "\" topLeftCell=\""
              << referencia(p.linhas_congeladas, 0)
              << "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\"/>"
                 "</sheetView>";
        } else {
            x << "/>";
        }
        x << "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!colunas.empty()) {
            x << "<cols>";
            for (const auto& [c, info] : colunas) {
                const double w = info.oculta && info.largura == LARGURA_PADRAO ? 0.0 : info.largura;
                x << "<col min=\"" << c + 1 << "\" max=\"" << c + 1 << "\" width=\"";
                x.numero(largura_gravada(w));
                x << "\"";
                if (info.oculta) x << " hidden=\"1\"";
                x << " customWidth=\"1\"/>";
            }
            x << "</cols>";
        }
        escrever_celulas(x, a, limite, dim.has_value());
        if (p.filtro) {
            const area& f = *p.filtro;
            x << "<autoFilter ref=\""
              << intervalo(f.primeira_linha, f.primeira_coluna, f.ultima_linha, f.ultima_coluna)
              << "\"/>";
            g.filtro = citado + "!" + referencia_absoluta(f.primeira_linha, f.primeira_coluna);
            if (f.primeira_linha != f.ultima_linha || f.primeira_coluna != f.ultima_coluna)
                *g.filtro += ":" + referencia_absoluta(f.ultima_linha, f.ultima_coluna);
        }
        x << "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
             "header=\"0.3\" footer=\"0.3\"/>";
        if (p.paisagem || ajustar || escala) {
            x << "<pageSetup";
            if (p.paisagem) x << " paperSize=\"9\"";
            if (escala && p.escala != 100) x << " scale=\"" << std::size_t{p.escala} << "\"";
            if (ajustar) x << " fitToHeight=\"0\"";
            x << " orientation=\"" << (p.paisagem ? "landscape" : "portrait") << "\"/>";
        }
        // NOTE: a header or footer holds at most 255 characters; a longer one would be refused
        // by spreadsheet programs, and the sheet is better printed without it than not at all.
        if (!p.rodape.empty() && p.rodape.size() <= 255) {
            x << "<headerFooter><oddFooter>";
            x.texto(p.rodape);
            x << "</oddFooter></headerFooter>";
        }
        g.linhas_repetidas = p.linhas_repetidas;
        g.colunas_repetidas = p.colunas_repetidas;
        if (a.grafico) {
            g.desenho = ++m_desenhos;
            x << "<drawing r:id=\"rId1\"/>";
            grafico_gravado gg;
            gg.g = *a.grafico;
            gg.aba = g.nome;
            gg.posicao = posicionar(*a.grafico, colunas, alturas, limite);
            gg.numero = m_graficos.size() + 1;
            g.grafico = m_graficos.size();
            m_graficos.push_back(std::move(gg));
        }
        x << "</worksheet>";
        x.descarregar();
        m_abas.push_back(std::move(g));
    }

    void definir_propriedades(const propriedades& p) { m_props = p; }

    void fechar() {
        for (std::size_t i = 0; i < m_abas.size(); ++i) {
            const aba_gravada& a = m_abas[i];
            if (!a.grafico) continue;
            const grafico_gravado& gg = m_graficos[*a.grafico];
            const std::string n = std::to_string(a.desenho);
            parte_inteira(m_zip, "xl/worksheets/_rels/sheet" + std::to_string(i + 1) + ".xml.rels",
                          relacoes({{"drawing", "../drawings/drawing" + n + ".xml"}}, false));
            parte_inteira(m_zip, "xl/drawings/drawing" + n + ".xml", desenho(gg));
            parte_inteira(
                m_zip, "xl/drawings/_rels/drawing" + n + ".xml.rels",
                relacoes({{"chart", "../charts/chart" + std::to_string(gg.numero) + ".xml"}},
                         false));
            parte_inteira(m_zip, "xl/charts/chart" + std::to_string(gg.numero) + ".xml",
                          grafico(gg));
        }
        const std::vector<nome_definido> nomes = nomes_definidos();
        parte_inteira(m_zip, "xl/workbook.xml", livro(nomes));
        std::vector<std::pair<std::string, std::string>> rel_livro;
        for (std::size_t i = 0; i < m_abas.size(); ++i)
            rel_livro.push_back({"worksheet", "worksheets/sheet" + std::to_string(i + 1) + ".xml"});
        rel_livro.push_back({"theme", "theme/theme1.xml"});
        rel_livro.push_back({"styles", "styles.xml"});
        parte_inteira(m_zip, "xl/_rels/workbook.xml.rels", relacoes(rel_livro, false));
        parte_inteira(m_zip, "xl/styles.xml", m_estilos.xml());
        parte_inteira(m_zip, "xl/theme/theme1.xml", TEMA);
        parte_inteira(m_zip, "docProps/core.xml", propriedades_basicas());
        parte_inteira(m_zip, "docProps/app.xml", propriedades_do_programa(nomes));
        parte_inteira(m_zip, "_rels/.rels",
                      relacoes({{"officeDocument", "xl/workbook.xml"},
                                {"core-properties", "docProps/core.xml"},
                                {"extended-properties", "docProps/app.xml"}},
                               true));
        parte_inteira(m_zip, "[Content_Types].xml", tipos_de_conteudo());
        m_zip.concluir();
    }

private:
    // ---- sheet names, limits ----

    std::string nome_valido(const std::string& nome) {
        const std::string r = nome.empty() ? "Sheet" + std::to_string(m_abas.size() + 1) : nome;
        const auto invalido = [&] {
            falhar(m_final, "nome de aba inválido: '" + texto::seguro(nome) + "'");
        };
        if (pontos_de_codigo(r) > 31 || r.find_first_of("[]:*?/\\") != std::string::npos ||
            r.front() == '\'' || r.back() == '\'')
            invalido();
        // Spreadsheet programs take "irrf" and "IRRF" for one sheet.
        if (!m_nomes_minusculos.insert(minusculas(r)).second) invalido();
        return r;
    }

    void exigir_coluna(std::size_t c) const {
        if (c > MAX_COLUNA) falhar(m_final, LIMITE_DA_PLANILHA);
    }
    void exigir_celula(std::size_t l, std::size_t c) const {
        if (l > MAX_LINHA || c > MAX_COLUNA) falhar(m_final, LIMITE_DA_PLANILHA);
    }

    // ---- cells ----

    // Calls `visitar(linha, coluna, valor, estilo)` for every cell the sheet may write, in
    // row order, each row left to right: the cells of its rows, and cells outside them that
    // carry a format of their own or the row's fill. The style combines the cell's own
    // format, its column's number format (on a cell below the header that holds a value), its
    // column's wrapping (below the header) and its row's fill (across the header's width), in
    // that order of precedence; a date without a number format of its own gets the date and
    // time one.
    // The rows the sheet's cells, formats and fills reach.
    static std::size_t linhas_alcancadas(const aba& a) {
        std::size_t n_linhas = a.n_linhas();
        if (!a.formatos.empty())
            n_linhas = std::max(n_linhas, a.formatos.rbegin()->first.first + 1);
        if (!a.preenchimento_linha.empty())
            n_linhas = std::max(n_linhas, a.preenchimento_linha.rbegin()->first + 1);
        return n_linhas;
    }

    template <class F>
    static void percorrer(const aba& a, F&& visitar) {
        const std::size_t largura = a.celulas.empty() ? 0 : a.celulas[0].size();
        auto f = a.formatos.begin();
        auto faixa = a.preenchimento_linha.begin();
        const std::size_t n_linhas = linhas_alcancadas(a);
        // The column formats and wrapping by column, for a lookup without a search per cell.
        std::vector<const std::string*> da_coluna;
        for (const auto& [c, n] : a.formato_coluna) {
            if (c >= da_coluna.size()) da_coluna.resize(c + 1, nullptr);
            da_coluna[c] = &n;
        }
        std::vector<bool> quebrada;
        for (const std::size_t c : a.colunas_quebradas) {
            if (c >= quebrada.size()) quebrada.resize(c + 1, false);
            quebrada[c] = true;
        }
        // A made row is made into `feita` when its turn comes.
        std::vector<celula> feita;
        for (std::size_t l = 0; l < n_linhas; ++l) {
            while (faixa != a.preenchimento_linha.end() && faixa->first < l) ++faixa;
            const bool tem_faixa = faixa != a.preenchimento_linha.end() && faixa->first == l;
            const std::vector<celula>* linha = nullptr;
            if (l < a.celulas.size()) {
                linha = &a.celulas[l];
            } else if (l < a.n_linhas()) {
                feita.clear();
                a.feitas.fazer(l - a.celulas.size(), feita);
                linha = &feita;
            }
            const std::size_t n_celulas = linha ? linha->size() : 0;
            const std::size_t n = std::max(n_celulas, tem_faixa ? largura : 0);
            for (std::size_t c = 0; c < n; ++c) {
                const bool tem =
                    f != a.formatos.end() && f->first.first == l && f->first.second == c;
                const formato* proprio = tem ? &f->second : nullptr;
                if (tem) ++f;
                const celula& v = c < n_celulas ? (*linha)[c] : CELULA_VAZIA;
                estilo e;
                if (proprio) {
                    e.numero = proprio->numero;
                    if (proprio->preenchimento) e.preenchimento = *proprio->preenchimento;
                    e.negrito = proprio->negrito;
                    e.quebrar = proprio->quebrar;
                }
                if (l > 0 && c < quebrada.size() && quebrada[c]) e.quebrar = true;
                if (e.numero.empty() && l > 0 && c < da_coluna.size() && da_coluna[c] &&
                    tem_valor(v))
                    e.numero = *da_coluna[c];
                if (e.preenchimento < 0 && tem_faixa && c < largura)
                    e.preenchimento = faixa->second;
                if (e.numero.empty() && std::holds_alternative<data_hora>(v))
                    e.numero = FORMATO_DATA_HORA;
                if (c < n_celulas || proprio || (tem_faixa && c < largura)) visitar(l, c, v, e);
            }
            for (; f != a.formatos.end() && f->first.first == l; ++f) {
                estilo e;
                e.numero = f->second.numero;
                if (f->second.preenchimento) e.preenchimento = *f->second.preenchimento;
                e.negrito = f->second.negrito;
                e.quebrar = f->second.quebrar;
                visitar(l, f->first.second, CELULA_VAZIA, e);
            }
        }
    }

    // A value a cell shows: not missing, not an empty text.
    static bool tem_valor(const celula& v) {
        if (vazia(v)) return false;
        if (const auto* s = std::get_if<texto_compartilhado>(&v)) return !texto_util(*s).empty();
        return true;
    }

    // A text as a cell holds it: up to its first NUL, which no spreadsheet keeps.
    static std::string_view texto_util(std::string_view s) {
        const auto i = s.find('\0');
        return i == std::string_view::npos ? s : s.substr(0, i);
    }

    static bool grava_algo(const celula& v, const estilo& e) { return tem_valor(v) || !e.vazio(); }

    // The sheet's rows; `limite` is where the rows it gives heights stop (linhas_alcancadas).
    void escrever_celulas(parte& x, const aba& a, std::size_t limite, bool alguma) {
        const auto& alturas = a.alturas;
        if (!alguma) {
            x << "<sheetData/>";
            return;
        }
        x << "<sheetData>";
        std::vector<std::string> letras;
        // Per column, the last style met and its index: a column's cells mostly share one.
        struct memoria {
            std::string numero;
            std::int64_t preenchimento = -2;
            bool negrito = false, quebrar = false;
            std::size_t indice = 0;
        };
        std::vector<memoria> ultimo;
        std::size_t linha_aberta = SIZE_MAX;
        char numero_linha[24];
        std::size_t n_numero = 0;
        auto altura = alturas.begin();
        // "<row r="12" ht="30" customHeight="1"": a row, its height when it has one of its own.
        const auto abrir_linha = [&](std::size_t l) {
            x << "<row r=\"" << l + 1 << "\"";
            if (altura != alturas.end() && altura->first == l && altura->second != ALTURA_PADRAO) {
                x << " ht=\"";
                x.numero(altura->second);
                x << "\" customHeight=\"1\"";
            }
        };
        // Rows before `l` given a height but holding no cell.
        const auto linhas_vazias_ate = [&](std::size_t l) {
            for (; altura != alturas.end() && altura->first < std::min(l, limite); ++altura) {
                abrir_linha(altura->first);
                x << "/>";
            }
        };
        percorrer(a, [&](std::size_t l, std::size_t c, const celula& v, const estilo& e) {
            if (!grava_algo(v, e)) return;
            if (l != linha_aberta) {
                if (linha_aberta != SIZE_MAX) x << "</row>";
                linhas_vazias_ate(l);
                linha_aberta = l;
                n_numero = static_cast<std::size_t>(
                    std::to_chars(numero_linha, numero_linha + sizeof numero_linha, l + 1).ptr -
                    numero_linha);
                abrir_linha(l);
                if (altura != alturas.end() && altura->first == l) ++altura;
                x << ">";
            }
            while (letras.size() <= c) letras.push_back(letras_da_coluna(letras.size()));
            if (ultimo.size() <= c) ultimo.resize(c + 1);
            std::size_t s = 0;
            if (!e.vazio()) {
                memoria& m = ultimo[c];
                if (m.numero != e.numero || m.preenchimento != e.preenchimento ||
                    m.negrito != e.negrito || m.quebrar != e.quebrar) {
                    m.indice = m_estilos.indice(e);
                    m.numero = e.numero;
                    m.preenchimento = e.preenchimento;
                    m.negrito = e.negrito;
                    m.quebrar = e.quebrar;
                }
                s = m.indice;
            }
            x << "<c r=\"" << letras[c] << std::string_view(numero_linha, n_numero) << "\"";
            if (s) x << " s=\"" << s << "\"";
            escrever_valor(x, l, c, v);
        });
        if (linha_aberta != SIZE_MAX) x << "</row>";
        linhas_vazias_ate(SIZE_MAX);
        x << "</sheetData>";
    }

    void escrever_valor(parte& x, std::size_t l, std::size_t c, const celula& v) {
        if (const auto* s = std::get_if<texto_compartilhado>(&v)) {
            std::string_view t = texto_util(*s);
            if (t.empty()) {
                x << "/>";
                return;
            }
            // Only a text that is not valid UTF-8 as it stands needs the mended copy.
            std::string copia;
            if (!texto::e_utf8_valido(t)) {
                copia = texto::utf8_valido(t);
                t = copia;
            }
            if (t.size() > MAX_TEXTO && pontos_de_codigo(t) > MAX_TEXTO)
                falhar(m_final, TEXTO_LONGO);
            const auto branco = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; };
            x << (branco(t.front()) || branco(t.back())
                      ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                      : " t=\"inlineStr\"><is><t>");
            x.texto(t);
            x << "</t></is></c>";
        } else if (const auto* d = std::get_if<double>(&v)) {
            exigir_finito(*d, l, c);
            x << "><v>";
            x.numero(*d);
            x << "</v></c>";
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            x << "><v>";
            x.numero(static_cast<double>(*i));
            x << "</v></c>";
        } else if (const auto* b = std::get_if<bool>(&v)) {
            x << (*b ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
        } else if (const auto* dt = std::get_if<data_hora>(&v)) {
            exigir_finito(dt->serial, l, c);
            x << "><v>";
            x.numero(dt->serial);
            x << "</v></c>";
        } else {
            x << "/>";
        }
    }

    // NOTE: infinity and NaN have no form in a workbook that a spreadsheet reads back: the
    // workbook would be corrupt, so it is refused instead.
    void exigir_finito(double v, std::size_t l, std::size_t c) const {
        if (!std::isfinite(v))
            falhar(m_final, "a célula " + referencia(l, c) + " da aba '" + m_aba +
                                "' traz um número fora do alcance (" + numeros::curto(v) + ")");
    }

    // ---- charts ----

    static std::uint32_t pixels_da_coluna(const std::map<std::size_t, coluna_info>& colunas,
                                          std::size_t c) {
        const auto it = colunas.find(c);
        if (it == colunas.end()) return PIXELS_COLUNA_PADRAO;
        if (it->second.oculta) return 0;
        const double w = it->second.largura;
        return w < 1.0 ? static_cast<std::uint32_t>(w * 12.0 + 0.5)
                       : static_cast<std::uint32_t>(w * 7.0 + 0.5) + 5;
    }

    // The chart's 480 × 288 pixels laid over the cells from its top-left one: the cell under
    // its bottom-right corner and how far into it.
    static ancora posicionar(const grafico_colunas& g,
                             const std::map<std::size_t, coluna_info>& colunas,
                             const alturas_linhas& alturas, std::size_t limite) {
        const auto pixels_da_linha = [&](std::size_t l) {
            const auto it = l < limite ? alturas.find(l) : alturas.end();
            return it == alturas.end() ? PIXELS_LINHA_PADRAO
                                       : static_cast<std::uint32_t>(it->second / 0.75);
        };
        ancora r;
        r.col_de = r.col_ate = g.coluna;
        r.linha_de = r.linha_ate = g.linha;
        std::uint32_t largura = PIXELS_LARGURA_GRAFICO, altura = PIXELS_ALTURA_GRAFICO;
        // NOTE: a hidden column takes no pixels: the chart runs on past it.
        while (r.col_ate < MAX_COLUNA && largura >= pixels_da_coluna(colunas, r.col_ate)) {
            largura -= pixels_da_coluna(colunas, r.col_ate);
            ++r.col_ate;
        }
        while (r.linha_ate < MAX_LINHA && altura >= pixels_da_linha(r.linha_ate)) {
            altura -= pixels_da_linha(r.linha_ate);
            ++r.linha_ate;
        }
        r.x_ate = largura;
        r.y_ate = altura;
        return r;
    }

    static std::string desenho(const grafico_gravado& gg) {
        const ancora& p = gg.posicao;
        std::string s = DECLARACAO;
        s += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
             "spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
             "main\"><xdr:twoCellAnchor><xdr:from><xdr:col>" +
             std::to_string(p.col_de) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
             std::to_string(p.linha_de) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>" +
             "<xdr:to><xdr:col>" + std::to_string(p.col_ate) + "</xdr:col><xdr:colOff>" +
             std::to_string(std::uint64_t{p.x_ate} * EMU_POR_PIXEL) + "</xdr:colOff><xdr:row>" +
             std::to_string(p.linha_ate) + "</xdr:row><xdr:rowOff>" +
             std::to_string(std::uint64_t{p.y_ate} * EMU_POR_PIXEL) +
             "</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
             "<xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/>"
             "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" "
             "cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"http://schemas."
             "openxmlformats.org/drawingml/2006/chart\"><c:chart xmlns:c=\"http://schemas."
             "openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"" +
             std::string(NS_RELACOES) +
             "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame>"
             "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
        return s;
    }

    // "'IRRF por código'!$F$2:$F$5": a column of the sheet, its name always quoted.
    static std::string faixa(const std::string& aba, std::size_t l0, std::size_t l1,
                             std::size_t c) {
        return "'" + texto::substituir(aba, "'", "''") + "'!" + referencia_absoluta(l0, c) + ":" +
               referencia_absoluta(l1, c);
    }

    // NOTE: a chart's texts default to 10 pt and shrink with the sheet's print scale; at the
    // size of the cells (11 pt, the title 13 pt bold) they print no smaller than the cells do.
    static std::string grafico(const grafico_gravado& gg) {
        const grafico_colunas& g = gg.g;
        const bool rotulos = !g.formato_rotulos.empty();
        const std::string fonte_titulo = "sz=\"1300\" b=\"1\" i=\"0\" baseline=\"0\"/>";
        const std::string fonte =
            "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1100\" b=\"0\" "
            "i=\"0\" baseline=\"0\"/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
        std::string s = DECLARACAO;
        s += "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
             "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"";
        s += NS_RELACOES;
        s += "\"><c:lang val=\"en-US\"/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>"
             "<a:p><a:pPr><a:defRPr " +
             fonte_titulo + "</a:pPr><a:r><a:rPr lang=\"en-US\" " + fonte_titulo + "<a:t>" +
             dados(g.titulo) +
             "</a:t></a:r></a:p></c:rich></c:tx><c:layout/></c:title><c:plotArea><c:layout/>"
             "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser>"
             "<c:idx val=\"0\"/><c:order val=\"0\"/>";
        if (rotulos)
            s += "<c:dLbls><c:numFmt formatCode=\"" + atributo(g.formato_rotulos) +
                 "\" sourceLinked=\"0\"/>" + fonte + "<c:showVal val=\"1\"/></c:dLbls>";
        s += "<c:cat><c:numRef><c:f>" +
             dados(faixa(gg.aba, g.primeira_linha, g.ultima_linha, g.coluna_categorias)) +
             "</c:f></c:numRef></c:cat><c:val><c:numRef><c:f>" +
             dados(faixa(gg.aba, g.primeira_linha, g.ultima_linha, g.coluna_valores)) +
             "</c:f></c:numRef></c:val></c:ser><c:axId val=\"50010001\"/><c:axId "
             "val=\"50010002\"/></c:barChart><c:catAx><c:axId val=\"50010001\"/><c:scaling>"
             "<c:orientation val=\"minMax\"/></c:scaling><c:axPos val=\"b\"/><c:numFmt "
             "formatCode=\"General\" sourceLinked=\"1\"/><c:tickLblPos val=\"nextTo\"/>" +
             fonte +
             "<c:crossAx val=\"50010002\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/>"
             "<c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/></c:catAx><c:valAx><c:axId "
             "val=\"50010002\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
             "<c:axPos val=\"l\"/><c:majorGridlines/>";
        s += rotulos ? "<c:numFmt formatCode=\"#,##0\" sourceLinked=\"0\"/>"
                     : "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>";
        // Data in hidden columns is plotted: the "visible cells only" flag is left out.
        s += "<c:tickLblPos val=\"nextTo\"/>" + fonte +
             "<c:crossAx val=\"50010001\"/><c:crosses val=\"autoZero\"/><c:crossBetween "
             "val=\"between\"/></c:valAx></c:plotArea></c:chart><c:printSettings>"
             "<c:headerFooter/><c:pageMargins b=\"0.75\" l=\"0.7\" r=\"0.7\" t=\"0.75\" "
             "header=\"0.3\" footer=\"0.3\"/><c:pageSetup/></c:printSettings></c:chartSpace>";
        return s;
    }

    // ---- the workbook's own parts ----

    struct nome_definido {
        std::string nome;      // "_xlnm._FilterDatabase"
        std::string nome_app;  // "IRRF!Print_Titles", as docProps/app.xml lists it
        std::string formula;   // "IRRF!$A$1:$K$12"
        std::size_t aba = 0;
        bool oculto = false;
    };

    // Filters and print titles, in the order spreadsheet programs keep them: by name without
    // its "_xlnm." prefix, then by sheet, ignoring case.
    std::vector<nome_definido> nomes_definidos() const {
        std::vector<nome_definido> r;
        for (std::size_t i = 0; i < m_abas.size(); ++i) {
            const aba_gravada& a = m_abas[i];
            const std::string citado = nome_citado(a.nome);
            if (a.filtro)
                r.push_back(
                    {"_xlnm._FilterDatabase", citado + "!_FilterDatabase", *a.filtro, i, true});
            // "IRRF!$A:$B,IRRF!$1:$1": the columns repeated across, then the rows down.
            std::string titulos;
            if (a.colunas_repetidas > 0)
                titulos = citado + "!$A:$" + letras_da_coluna(a.colunas_repetidas - 1);
            if (a.linhas_repetidas > 0)
                titulos += (titulos.empty() ? "" : ",") + citado + "!$1:$" +
                           std::to_string(a.linhas_repetidas);
            if (!titulos.empty())
                r.push_back({"_xlnm.Print_Titles", citado + "!Print_Titles", titulos, i, false});
        }
        const auto chave = [](const nome_definido& n) {
            return std::make_pair(minusculas(n.nome.substr(6)), minusculas(n.nome_app));
        };
        std::stable_sort(r.begin(), r.end(), [&](const nome_definido& a, const nome_definido& b) {
            return chave(a) < chave(b);
        });
        return r;
    }

    std::string livro(const std::vector<nome_definido>& nomes) const {
        std::string s = DECLARACAO;
        s += "<workbook xmlns=\"" + std::string(NS_PLANILHA) + "\" xmlns:r=\"" + NS_RELACOES +
             "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" "
             "rupBuild=\"4505\"/><workbookPr defaultThemeVersion=\"124226\"/><bookViews>"
             "<workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
             "windowHeight=\"9660\"/></bookViews><sheets>";
        for (std::size_t i = 0; i < m_abas.size(); ++i)
            s += "<sheet name=\"" + atributo(m_abas[i].nome) + "\" sheetId=\"" +
                 std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
        s += "</sheets>";
        if (!nomes.empty()) {
            s += "<definedNames>";
            for (const nome_definido& n : nomes) {
                s += "<definedName name=\"" + n.nome + "\" localSheetId=\"" +
                     std::to_string(n.aba) + "\"";
                if (n.oculto) s += " hidden=\"1\"";
                s += ">" + dados(n.formula) + "</definedName>";
            }
            s += "</definedNames>";
        }
        s += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
        return s;
    }

    // Relationships: (type, target); `pacote` for the package's own (core properties).
    static std::string relacoes(const std::vector<std::pair<std::string, std::string>>& lista,
                                bool raiz) {
        std::string s = DECLARACAO;
        s += "<Relationships xmlns=\"" + std::string(NS_PACOTE) + "\">";
        for (std::size_t i = 0; i < lista.size(); ++i) {
            const auto& [tipo, alvo] = lista[i];
            const std::string base = raiz && tipo == "core-properties"
                                         ? "http://schemas.openxmlformats.org/package/2006/"
                                           "relationships/metadata/"
                                         : std::string(NS_RELACOES) + "/";
            s += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + base + tipo +
                 "\" Target=\"" + alvo + "\"/>";
        }
        s += "</Relationships>";
        return s;
    }

    std::string tipos_de_conteudo() const {
        std::string s = DECLARACAO;
        s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
             "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
        const auto sobre = [&](const std::string& parte, const std::string& tipo) {
            s += "<Override PartName=\"/" + parte + "\" ContentType=\"" + tipo + "\"/>";
        };
        const std::string of = TIPO_CONTEUDO;
        sobre("docProps/app.xml", of + "extended-properties+xml");
        sobre("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
        sobre("xl/styles.xml", of + "spreadsheetml.styles+xml");
        sobre("xl/theme/theme1.xml", of + "theme+xml");
        sobre("xl/workbook.xml", of + "spreadsheetml.sheet.main+xml");
        for (std::size_t i = 0; i < m_abas.size(); ++i)
            sobre("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                  of + "spreadsheetml.worksheet+xml");
        for (std::size_t i = 1; i <= m_graficos.size(); ++i)
            sobre("xl/charts/chart" + std::to_string(i) + ".xml", of + "drawingml.chart+xml");
        for (std::size_t i = 1; i <= m_desenhos; ++i)
            sobre("xl/drawings/drawing" + std::to_string(i) + ".xml", of + "drawing+xml");
        s += "</Types>";
        return s;
    }

    std::string propriedades_basicas() const {
        const std::time_t agora = std::time(nullptr);
        std::tm t{};
#ifdef _WIN32
        gmtime_s(&t, &agora);
#else
        gmtime_r(&agora, &t);
#endif
        char quando[32];
        std::strftime(quando, sizeof quando, "%Y-%m-%dT%H:%M:%SZ", &t);
        std::string s = DECLARACAO;
        s += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
             "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:dcmitype=\"http://purl.org/dc/"
             "dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
        if (!m_props.titulo.empty()) s += "<dc:title>" + dados(m_props.titulo) + "</dc:title>";
        if (!m_props.assunto.empty())
            s += "<dc:subject>" + dados(m_props.assunto) + "</dc:subject>";
        s += "<dc:creator>" + dados(m_props.autor) + "</dc:creator><cp:lastModifiedBy>" +
             dados(m_props.autor) + "</cp:lastModifiedBy>";
        s += std::string("<dcterms:created xsi:type=\"dcterms:W3CDTF\">") + quando +
             "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + quando +
             "</dcterms:modified></cp:coreProperties>";
        return s;
    }

    std::string propriedades_do_programa(const std::vector<nome_definido>& nomes) const {
        std::vector<std::string> titulos;
        for (const nome_definido& n : nomes)
            if (!n.oculto) titulos.push_back(n.nome_app);
        std::string s = DECLARACAO;
        s += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
             "2006/docPropsVTypes\"><Application>Microsoft Excel</Application><DocSecurity>0"
             "</DocSecurity><ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"" +
             std::to_string(titulos.empty() ? 2 : 4) +
             "\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
             "<vt:variant><vt:i4>" +
             std::to_string(m_abas.size()) + "</vt:i4></vt:variant>";
        if (!titulos.empty())
            s += "<vt:variant><vt:lpstr>Named Ranges</vt:lpstr></vt:variant><vt:variant><vt:i4>" +
                 std::to_string(titulos.size()) + "</vt:i4></vt:variant>";
        s += "</vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
             std::to_string(m_abas.size() + titulos.size()) + "\" baseType=\"lpstr\">";
        for (const aba_gravada& a : m_abas) s += "<vt:lpstr>" + dados(a.nome) + "</vt:lpstr>";
        for (const std::string& t : titulos) s += "<vt:lpstr>" + dados(t) + "</vt:lpstr>";
        s += "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false"
             "</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false"
             "</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>";
        return s;
    }

    static constexpr std::size_t MAX_LINHA = 1048575, MAX_COLUNA = 16383, MAX_TEXTO = 32767;
    static constexpr const char* LIMITE_DA_PLANILHA =
        "a tabela passa do limite de linhas ou colunas de uma planilha";
    static constexpr const char* TEXTO_LONGO =
        "um texto passa de 32.767 caracteres, o limite de uma célula";
    static constexpr const char* FORMATO_DATA_HORA = "yyyy-mm-dd hh:mm:ss";

    std::string m_final;
    zip::escritor m_zip;
    propriedades m_props;
    std::string m_aba;
    std::vector<aba_gravada> m_abas;
    std::set<std::string> m_nomes_minusculos;
    std::vector<grafico_gravado> m_graficos;
    std::size_t m_desenhos = 0;
    estilos m_estilos;
};

// ---------------------------------------------------------------------------------------
// Temporary files. A workbook is written as ".~vm{pid}.{n}" (base 36) beside its target: a
// short name, so that every name the target may have leaves room for it, and one that the
// next run recognises when a killed program left it behind.

const char* const PREFIXO_TEMPORARIO = ".~vm";

std::string base36(unsigned long long v) {
    std::string r;
    do {
        r.insert(r.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v);
    return r;
}

std::string nome_temporario(const std::filesystem::path& final) {
    static std::atomic<unsigned long long> contador{0};
    const std::string nome = PREFIXO_TEMPORARIO +
                             base36(static_cast<unsigned long long>(sistema::id_do_processo())) +
                             "." + base36(contador++);
    return caminhos::utf8(final.parent_path() / nome);
}

/// The process id in a temporary file's name; nullopt when the name is not one of ours.
std::optional<long> pid_do_temporario(const std::string& nome) {
    if (!nome.starts_with(PREFIXO_TEMPORARIO)) return std::nullopt;
    const std::string resto = nome.substr(std::strlen(PREFIXO_TEMPORARIO));
    const std::size_t ponto = resto.find('.');
    if (ponto == 0 || ponto == std::string::npos || ponto + 1 == resto.size() || ponto > 12)
        return std::nullopt;
    const auto base36_valido = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    };
    if (!std::all_of(resto.begin(), resto.end(),
                     [&](char c) { return c == '.' || base36_valido(c); }) ||
        resto.find('.', ponto + 1) != std::string::npos)
        return std::nullopt;
    return std::strtol(resto.substr(0, ponto).c_str(), nullptr, 36);
}

// The temporary files being written right now, in fixed slots that a signal handler may read:
// a path is complete before its slot is marked in use, and unmarked before it changes.
constexpr std::size_t MAX_TEMPORARIOS = 16;
struct vaga_temporario {
    std::atomic<bool> reservada{false};
    std::atomic<bool> pronta{false};
    char caminho[PATH_MAX] = {};
};
vaga_temporario vagas[MAX_TEMPORARIOS];
static_assert(std::atomic<bool>::is_always_lock_free);

void remover_vagas() noexcept {
    for (auto& v : vagas) {
        if (!v.pronta.load(std::memory_order_acquire)) continue;
#ifdef _WIN32
        wchar_t largo[PATH_MAX];
        if (::MultiByteToWideChar(CP_UTF8, 0, v.caminho, -1, largo, PATH_MAX) > 0)
            ::DeleteFileW(largo);
#else
        ::unlink(v.caminho);
#endif
    }
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break or the console window closed while a workbook is being written: its
// temporary file goes, then the system's own handling ends the program. Windows runs this
// on a thread of its own.
BOOL WINAPI ao_evento_do_console(DWORD) {
    remover_vagas();
    return FALSE;
}

void instalar_limpeza_em_sinais() {
    static std::once_flag feito;
    std::call_once(feito, [] { ::SetConsoleCtrlHandler(ao_evento_do_console, TRUE); });
}
#else

// SIGTERM, SIGINT or SIGHUP while a workbook is being written: its temporary file goes, then
// the signal ends the program as it would have. Only async-signal-safe calls happen here.
void ao_sinal(int sinal) {
    const int salvo = errno;
    remover_vagas();
    errno = salvo;
    ::raise(sinal);  // the handler was reset to the default on entry (SA_RESETHAND)
}

// A program that handles or ignores one of these signals itself keeps its own way.
void instalar_limpeza_em_sinais() {
    static std::once_flag feito;
    std::call_once(feito, [] {
        for (const int sinal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction atual {};
            if (::sigaction(sinal, nullptr, &atual) != 0 || atual.sa_handler != SIG_DFL ||
                (atual.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction nova {};
            nova.sa_handler = ao_sinal;
            sigemptyset(&nova.sa_mask);
            nova.sa_flags = SA_RESETHAND;
            ::sigaction(sinal, &nova, nullptr);
        }
    });
}
#endif

std::mutex temporarios_mutex;
std::set<std::string> temporarios_em_uso;  // absolute paths, for the stale-file sweep

class temporario_registrado {
public:
    explicit temporario_registrado(std::string caminho) {
        std::error_code ec;
        m_caminho = caminhos::utf8(std::filesystem::absolute(caminhos::de_utf8(caminho), ec));
        if (ec) m_caminho = caminho;
        {
            std::lock_guard<std::mutex> trava(temporarios_mutex);
            temporarios_em_uso.insert(m_caminho);
        }
        if (m_caminho.size() >= PATH_MAX) return;
        for (auto& v : vagas) {
            bool livre = false;
            if (!v.reservada.compare_exchange_strong(livre, true)) continue;
            std::memcpy(v.caminho, m_caminho.c_str(), m_caminho.size() + 1);
            v.pronta.store(true, std::memory_order_release);
            m_vaga = &v;
            break;
        }
    }
    ~temporario_registrado() {
        if (m_vaga) {
            m_vaga->pronta.store(false, std::memory_order_release);
            m_vaga->reservada.store(false, std::memory_order_release);
        }
        std::lock_guard<std::mutex> trava(temporarios_mutex);
        temporarios_em_uso.erase(m_caminho);
    }
    temporario_registrado(const temporario_registrado&) = delete;
    temporario_registrado& operator=(const temporario_registrado&) = delete;

private:
    std::string m_caminho;
    vaga_temporario* m_vaga = nullptr;
};

// Temporary files in `pasta` left by a program that was killed or lost its power while
// writing: ours by their name, and their writer is gone (no such process, or this process,
// which is not writing them).
void remover_temporarios_abandonados(const std::filesystem::path& pasta) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(pasta.empty() ? fs::path(".") : pasta, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto pid = pid_do_temporario(caminhos::utf8(it->path().filename()));
        if (!pid) continue;
        std::error_code ec_tipo;
        if (!it->is_regular_file(ec_tipo)) continue;
        if (*pid == sistema::id_do_processo()) {
            std::error_code ec_abs;
            const std::string absoluto = caminhos::utf8(fs::absolute(it->path(), ec_abs));
            std::lock_guard<std::mutex> trava(temporarios_mutex);
            if (temporarios_em_uso.count(absoluto)) continue;
        } else if (*pid <= 0 || sistema::processo_existe(*pid)) {
            continue;  // its writer may be alive: another program writing into this folder
        }
        std::error_code ignorado;
        fs::remove(it->path(), ignorado);
    }
}

}  // namespace

double& alturas_linhas::operator[](std::size_t linha) {
    if (m_alturas.empty() || m_alturas.back().first < linha)
        return m_alturas.emplace_back(linha, 0.0).second;
    const auto it = std::lower_bound(m_alturas.begin(), m_alturas.end(), linha,
                                     [](const valor& v, std::size_t l) { return v.first < l; });
    if (it != m_alturas.end() && it->first == linha) return it->second;
    return m_alturas.insert(it, {linha, 0.0})->second;
}

alturas_linhas::const_iterator alturas_linhas::find(std::size_t linha) const {
    const auto it = std::lower_bound(m_alturas.begin(), m_alturas.end(), linha,
                                     [](const valor& v, std::size_t l) { return v.first < l; });
    return it != m_alturas.end() && it->first == linha ? it : m_alturas.end();
}

double alturas_linhas::at(std::size_t linha) const {
    const auto it = find(linha);
    if (it == end()) throw std::out_of_range("alturas_linhas: linha sem altura");
    return it->second;
}

std::size_t aba::n_colunas() const {
    // Made rows are no wider than row 0, which is held.
    std::size_t n = 0;
    for (const auto& l : celulas) n = std::max(n, l.size());
    return n;
}

void aba::percorrer_linhas(
    const std::function<bool(std::size_t, const std::vector<celula>&)>& f) const {
    std::size_t l = 0;
    for (; l < celulas.size(); ++l)
        if (!f(l, celulas[l])) return;
    std::vector<celula> feita;
    for (std::size_t i = 0; i < feitas.n; ++i, ++l) {
        feita.clear();
        feitas.fazer(i, feita);
        if (!f(l, feita)) return;
    }
}

aba reter_linhas(aba a) {
    a.celulas.reserve(a.celulas.size() + a.feitas.n);
    for (std::size_t i = 0; i < a.feitas.n; ++i) {
        std::vector<celula> linha;
        a.feitas.fazer(i, linha);
        a.celulas.push_back(std::move(linha));
    }
    a.feitas = {};
    return a;
}

const celula& aba::em(std::size_t linha, std::size_t coluna) const {
    if (linha >= celulas.size() || coluna >= celulas[linha].size()) return CELULA_VAZIA;
    return celulas[linha][coluna];
}

formato aba::formato_efetivo(std::size_t linha, std::size_t coluna) const {
    const auto it = formatos.find({linha, coluna});
    formato f = it == formatos.end() ? formato{} : it->second;
    if (const std::string* n = numero_da_coluna(*this, linha, coluna, em(linha, coluna));
        n && f.numero.empty())
        f.numero = *n;
    const auto faixa = preenchimento_linha.find(linha);
    const std::size_t largura = celulas.empty() ? 0 : celulas[0].size();
    if (!f.preenchimento && faixa != preenchimento_linha.end() && coluna < largura)
        f.preenchimento = faixa->second;
    return f;
}

std::optional<std::size_t> aba::coluna(std::string_view titulo) const {
    if (celulas.empty()) return std::nullopt;
    for (std::size_t c = 0; c < celulas[0].size(); ++c) {
        const auto* s = std::get_if<texto_compartilhado>(&celulas[0][c]);
        if (s && *s == titulo) return c;
    }
    return std::nullopt;
}

aba aba_de_tabela(std::string nome, const tabela& t) {
    aba a;
    a.nome = std::move(nome);
    a.celulas.reserve(t.linhas.size() + 1);
    std::vector<celula> cabecalho;
    cabecalho.reserve(t.colunas.size());
    for (const auto& c : t.colunas) cabecalho.emplace_back(c);
    a.celulas.push_back(std::move(cabecalho));
    for (const auto& l : t.linhas) a.celulas.push_back(l);
    return a;
}

aba aba_de_tabela(std::string nome, tabela&& t) {
    aba a;
    a.nome = std::move(nome);
    a.celulas.reserve(t.linhas.size() + 1);
    std::vector<celula> cabecalho;
    cabecalho.reserve(t.colunas.size());
    for (auto& c : t.colunas) cabecalho.emplace_back(std::move(c));
    a.celulas.push_back(std::move(cabecalho));
    for (auto& l : t.linhas) a.celulas.push_back(std::move(l));
    t = {};
    return a;
}

std::size_t largura_texto(const celula& c) {
    if (const auto* s = std::get_if<texto_compartilhado>(&c)) return texto::tamanho(*s);
    if (vazia(c)) return 0;
    // Numbers count the characters of their text (texto_de's), made without an allocation.
    if (const auto* d = std::get_if<double>(&c); d && std::isfinite(*d)) {
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
        const auto n = static_cast<std::size_t>(r.ptr - buf);
        return std::find(buf, r.ptr, '.') == r.ptr ? n + 2 : n;
    }
    if (const auto* i = std::get_if<std::int64_t>(&c)) {
        char buf[24];
        return static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, *i).ptr - buf);
    }
    return texto::tamanho(texto_de(c));
}

void por_grafico_colunas(aba& a, std::string titulo, std::size_t coluna, std::size_t na_aba,
                         const std::pair<std::string, std::string>& cabecalhos,
                         const std::vector<std::pair<celula, celula>>& dados,
                         std::string formato_rotulos) {
    if (dados.empty()) return;
    if (a.celulas.size() < dados.size() + 1) a.celulas.resize(dados.size() + 1);
    const auto por_em = [coluna](std::vector<celula>& linha, celula c, celula v) {
        linha.resize(coluna);
        linha.push_back(std::move(c));
        linha.push_back(std::move(v));
    };
    por_em(a.celulas[0], cabecalhos.first, cabecalhos.second);
    for (std::size_t i = 0; i < dados.size(); ++i)
        por_em(a.celulas[i + 1], dados[i].first, dados[i].second);
    a.colunas_ocultas = {coluna, coluna + 1};
    grafico_colunas g;
    g.titulo = std::move(titulo);
    g.primeira_linha = 1;
    g.ultima_linha = dados.size();
    g.coluna_categorias = coluna;
    g.coluna_valores = coluna + 1;
    g.linha = 1;
    g.coluna = na_aba;
    g.formato_rotulos = std::move(formato_rotulos);
    a.grafico = std::move(g);
}

void ajustar_larguras(aba& a) {
    const std::size_t n = a.n_colunas();
    std::vector<std::size_t> maior(n, 0);
    a.percorrer_linhas([&](std::size_t, const std::vector<celula>& l) {
        for (std::size_t c = 0; c < l.size(); ++c) {
            // A text of no more bytes than the widest so far has no more characters either.
            if (const auto* t = texto_em(l[c]); t && t->size() <= maior[c]) continue;
            maior[c] = std::max(maior[c], largura_texto(l[c]));
        }
        return true;
    });
    for (std::size_t c = 0; c < n; ++c) a.larguras[c] = static_cast<double>(maior[c] + 4);
}

namespace {

// A sheet prints in the writer's default font, Calibri 11, scaled by its print scale.
constexpr double FONTE_PADRAO = 11.0;
// A4 landscape less the writer's default side margins (0.7 inch each), in points.
constexpr double LARGURA_UTIL = 841.89 - 2 * 0.7 * 72.0;
// Spreadsheet programs measure a column a little wider than its width says, and break pages
// between whole columns: what is estimated is kept this much under a page.
constexpr double FOLGA = 0.92;
// A chart's default size in points (480 × 288 pixels).
constexpr double LARGURA_GRAFICO = 360.0;
// Columns repeated on every page across: the supplier's name and CNPJ, on a result's sheets.
constexpr std::size_t COLUNAS_REPETIDAS = 2;
constexpr std::size_t MAX_PAGINAS_DE_LARGURA = 4;

// The height of a row of one line of the default font, in points.
constexpr double ALTURA_LINHA = 15.0;

// Points a column of `largura` characters takes: 7 pixels a digit of Calibri 11 plus the
// cell padding of 5 pixels, at 96 pixels an inch.
double pontos(double largura) {
    return 0.75 * (7.0 * largura + 5.0);
}

bool coluna_de_texto(const aba& a, std::size_t c) {
    bool texto = false;
    a.percorrer_linhas([&](std::size_t l, const std::vector<celula>& linha) {
        texto = l > 0 && c < linha.size() && e_texto(linha[c]);
        return !texto;
    });
    return texto;
}

// The print scale and the columns repeated across: one page wide when the text stays at
// MENOR_FONTE_IMPRESSA or more, else the fewest pages across that keep it so.
void ajustar_escala(aba& a) {
    const std::size_t n = a.n_colunas();
    for (std::size_t c = 0; c < n; ++c) {
        auto w = a.larguras.find(c);
        if (w == a.larguras.end() || w->second <= LARGURA_TEXTO_MAXIMA || !coluna_de_texto(a, c))
            continue;
        w->second = LARGURA_TEXTO_MAXIMA;
        a.colunas_quebradas.insert(c);
    }
    // A row whose wrapped texts take several lines is made as tall as they need: not every
    // spreadsheet program grows it by itself, and a text cut short prints as if it were whole.
    if (!a.colunas_quebradas.empty()) {
        // NOTE: a word-wrapped line holds fewer characters than the column is wide.
        const double por_linha = LARGURA_TEXTO_MAXIMA * 0.85;
        a.percorrer_linhas([&](std::size_t l, const std::vector<celula>& linha) {
            if (l == 0) return true;
            std::size_t linhas = 1;
            for (const std::size_t c : a.colunas_quebradas)
                if (c < linha.size())
                    if (const auto* t = texto_em(linha[c]);
                        t && static_cast<double>(t->size()) > por_linha)
                        linhas = std::max(
                            linhas, static_cast<std::size_t>(std::ceil(
                                        static_cast<double>(texto::tamanho(*t)) / por_linha)));
            if (linhas > 1) a.alturas[l] = ALTURA_LINHA * static_cast<double>(linhas);
            return true;
        });
    }
    const auto largura = [&](std::size_t c) {
        if (a.colunas_ocultas.count(c)) return 0.0;
        const auto w = a.larguras.find(c);
        return pontos(w == a.larguras.end() ? 8.43 : w->second);
    };
    double total = 0.0, repetida = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
        total += largura(c);
        if (c < COLUNAS_REPETIDAS) repetida += largura(c);
    }
    if (a.grafico) {
        double ate = 0.0;
        for (std::size_t c = 0; c < a.grafico->coluna; ++c) ate += largura(c);
        total = std::max(total, ate + LARGURA_GRAFICO);
    }
    const double minima = MENOR_FONTE_IMPRESSA / FONTE_PADRAO;
    std::size_t paginas = 1;
    double escala = 1.0;
    for (; paginas <= MAX_PAGINAS_DE_LARGURA; ++paginas) {
        // Every page after the first carries the repeated columns again.
        const double extra = paginas > 1 ? static_cast<double>(paginas - 1) * repetida : 0.0;
        escala =
            std::min(1.0, FOLGA * LARGURA_UTIL * static_cast<double>(paginas) / (total + extra));
        if (escala >= minima) break;
    }
    paginas = std::min(paginas, MAX_PAGINAS_DE_LARGURA);
    a.impressao.uma_pagina_de_largura = false;
    // NOTE: whole percents, rounded up to the least that keeps the smallest size: a wider
    // sheet goes to more pages instead of smaller print.
    const auto minimo = static_cast<unsigned>(std::ceil(minima * 100.0));
    a.impressao.escala = std::max(minimo, static_cast<unsigned>(std::floor(escala * 100.0)));
    a.impressao.colunas_repetidas = paginas > 1 && n > COLUNAS_REPETIDAS ? COLUNAS_REPETIDAS : 0;
}

}  // namespace

void preparar_impressao(aba& a) {
    const std::size_t colunas = a.celulas.empty() ? 0 : a.celulas[0].size();
    a.impressao.paisagem = true;
    a.impressao.linhas_repetidas = 1;
    a.impressao.linhas_congeladas = 1;
    if (colunas > 0)
        a.impressao.filtro = area{0, 0, std::max<std::size_t>(a.n_linhas(), 1) - 1, colunas - 1};
    // &F is the workbook's own file name and &A the sheet's, filled in when it is printed: a
    // page of a printed workbook says which sheet it belongs to.
    a.impressao.rodape = "&L&F&R&A — Página &P de &N";
    for (std::size_t c = 0; c < colunas; ++c) a.formato_de(0, c).negrito = true;
    ajustar_escala(a);
}

namespace {

// Writes the workbook through `escrever`, called once per sheet index in order.
void salvar_abas(const std::string& caminho, std::size_t n_abas, const propriedades& props,
                 const std::function<void(pasta&, std::size_t)>& escrever,
                 const std::function<void()>& antes_de_substituir = {}) {
    namespace fs = std::filesystem;
    const fs::path final = caminhos::de_utf8(caminho);
    instalar_limpeza_em_sinais();
    remover_temporarios_abandonados(final.parent_path());
    const std::string temporario = nome_temporario(final);
    temporario_registrado registro(temporario);
    // The temporary file is made here, new, so that a folder that is missing or not writable
    // gets a clear message.
    std::FILE* f = caminhos::abrir(temporario, "wbx");
    if (!f) falhar(caminho, motivo_sistema(std::error_code(errno, std::generic_category())));
    try {
        try {
            pasta p(f, caminho);
            p.definir_propriedades(props);
            for (std::size_t i = 0; i < n_abas; ++i) escrever(p, i);
            p.fechar();
            errno = 0;
            const bool fechado = std::fclose(std::exchange(f, nullptr)) == 0;
            // NOTE: a full disk may show only here, when the last buffered bytes go out.
            if (!fechado) falhar_ao_gravar(caminho, errno);
        } catch (const zip::falha_de_escrita& e) {
            falhar_ao_gravar(caminho, e.code().value());
        } catch (const std::length_error&) {
            falhar(caminho, "o arquivo passaria de 4 GB, o limite de uma planilha .xlsx");
        }
        if (antes_de_substituir) antes_de_substituir();
        if (const std::error_code ec = caminhos::substituir(temporario, caminho))
            falhar(caminho, caminhos::motivo_substituicao(ec));
    } catch (...) {
        if (f) std::fclose(f);
        std::error_code ignorado;
        fs::remove(caminhos::de_utf8(temporario), ignorado);
        throw;
    }
}

}  // namespace

void gravar_atomico(const std::string& caminho, std::string_view bytes, const std::string& o_que) {
    namespace fs = std::filesystem;
    const fs::path final = caminhos::de_utf8(caminho);
    instalar_limpeza_em_sinais();
    remover_temporarios_abandonados(final.parent_path());
    const std::string temporario = nome_temporario(final);
    temporario_registrado registro(temporario);
    const auto falhar_com = [&](const std::string& porque) {
        std::error_code ignorado;
        fs::remove(caminhos::de_utf8(temporario), ignorado);
        throw erro("Não foi possível gravar " + o_que + " '" + texto::seguro(caminho) +
                   "': " + porque + ".");
    };
    std::FILE* f = caminhos::abrir(temporario, "wbx");
    if (!f) falhar_com(motivo_sistema(std::error_code(errno, std::generic_category())));
    const bool escrito = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int erro_escrita = errno;
    const bool fechado = std::fclose(f) == 0;
    if (!escrito || !fechado)
        falhar_com(motivo_sistema(
            std::error_code(escrito ? errno : erro_escrita, std::generic_category())));
    if (const std::error_code ec = caminhos::substituir(temporario, caminho))
        falhar_com(caminhos::motivo_substituicao(ec));
}

void salvar(const std::string& caminho, const std::vector<aba>& abas, const propriedades& props) {
    salvar_abas(caminho, abas.size(), props, [&](pasta& p, std::size_t i) { p.escrever(abas[i]); });
}

void salvar(const std::string& caminho, std::vector<aba>&& abas, const propriedades& props) {
    // Once a sheet is in the file, our copy goes: a long sheet is not held twice.
    salvar_abas(caminho, abas.size(), props, [&](pasta& p, std::size_t i) {
        p.escrever(abas[i]);
        abas[i] = aba{};
    });
}

void salvar(const std::string& caminho, const std::vector<std::function<aba()>>& produtores,
            const propriedades& props, const std::function<void()>& antes_de_substituir) {
    salvar_abas(
        caminho, produtores.size(), props,
        [&](pasta& p, std::size_t i) { p.escrever(produtores[i]()); }, antes_de_substituir);
}

void descartar_temporarios() noexcept {
    remover_vagas();
}

}  // namespace velmora::xlsx
