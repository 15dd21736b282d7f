/*
 * Turns an Excel workbook into a table by way of a grid that the format readers fill cell by cell.
 * ler_tabela and ler_aba pick the reader from the file's first bytes, hand it a grade, and then
 * consume that grade with montar, which takes row 0 as column names and pads the rest to one
 * width. The grade carries the path and sheet name for error messages and checks its size limits
 * as cells arrive. The date helpers serve the readers: they turn ISO texts into serials and tell
 * whether a number format shows a date.
 */
#include "planilhas/leitor_planilha.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/arquivos.h"
#include "base/erro.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha_interno.h"

namespace velmora::leitor_planilha {

namespace detalhe {

namespace {

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
constexpr long long dias_civis(long long a, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end, where it shifts no later month.
    a -= m <= 2;
    // Division truncates toward zero, so negative years are moved down first: January of year 0
    // becomes year -1, which gives era -1 and yoe 399.
    const long long era = (a >= 0 ? a : a - 399) / 400;
    const auto yoe = static_cast<unsigned>(a - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool bissexto(long long a) {
    return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

// Needs `m` in 1 to 12, since it indexes the array unchecked; serial_de_iso tests the month before
// calling.
unsigned dias_do_mes(long long a, unsigned m) {
    static constexpr std::array<unsigned, 12> DIAS{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && bissexto(a) ? 29 : DIAS[m - 1];
}

// Reads exactly `n` ASCII digits at the front of `s` and drops them.
std::optional<unsigned> digitos(std::string_view& s, std::size_t n) {
    if (s.size() < n) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    // The view is shortened only once all `n` digits are read, so a failed call leaves `s` as it
    // was.
    s.remove_prefix(n);
    return v;
}

bool consumir(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// "HH:MM[:SS[.fff]][Z]" as a fraction of a day.
std::optional<double> fracao_do_dia(std::string_view s) {
    const auto h = digitos(s, 2);
    if (!h || *h > 23 || !consumir(s, ':')) return std::nullopt;
    const auto m = digitos(s, 2);
    if (!m || *m > 59) return std::nullopt;
    double segundos = 0.0;
    if (consumir(s, ':')) {
        const auto sec = digitos(s, 2);
        if (!sec || *sec > 59) return std::nullopt;
        segundos = *sec;
        if (consumir(s, '.')) {
            double peso = 0.1;
            if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
            while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
                segundos += peso * (s.front() - '0');
                peso /= 10;
                s.remove_prefix(1);
            }
        }
    }
    // A final Z is dropped without shifting the time. Any other leftover, such as an offset
    // "+03:00", makes the whole text invalid.
    consumir(s, 'Z');
    if (!s.empty()) return std::nullopt;
    return (*h * 3600.0 + *m * 60.0 + segundos) / 86400.0;
}

// Comes to -25569, so 1970-01-01 gets serial 25569. Counting from 30 December matches Excel's
// serials from March 1900 on, because Excel counts a 29 February 1900 that did not exist.
constexpr long long DIA_ZERO = dias_civis(1899, 12, 30);

}  // namespace

void falhar(const std::string& caminho, const std::string& porque) {
    // Part names, sheet names and cell references in `porque` come from the file as well.
    throw erro("Não foi possível ler a planilha '" + texto::seguro(caminho) +
               "': " + texto::seguro(porque, 2 * texto::LIMITE_SEGURO) + ".");
}

std::string letras_coluna(std::uint32_t coluna) {
    std::string r;
    // Base 26 without a zero digit, hence the n - 1 in each step: column 27 starts at n = 28,
    // gives 'B', then n = 1 gives 'A', so "AB". The 64-bit counter keeps the + 1 from wrapping at
    // the largest column value.
    for (std::uint64_t n = std::uint64_t{coluna} + 1; n > 0; n = (n - 1) / 26)
        r.insert(r.begin(), static_cast<char>('A' + (n - 1) % 26));
    return r;
}

std::optional<double> serial_de_iso(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // A colon in third place means a time without a date, and the result is then a fraction below
    // 1: "12:00" gives 0.5.
    if (s.size() > 2 && s[2] == ':') return fracao_do_dia(s);
    const auto a = digitos(s, 4);
    if (!a || !consumir(s, '-')) return std::nullopt;
    const auto m = digitos(s, 2);
    if (!m || *m < 1 || *m > 12 || !consumir(s, '-')) return std::nullopt;
    const auto d = digitos(s, 2);
    if (!d || *d < 1 || *d > dias_do_mes(*a, *m)) return std::nullopt;
    const double dias = static_cast<double>(dias_civis(*a, *m, *d) - DIA_ZERO);
    if (s.empty()) return dias;
    if (!consumir(s, 'T') && !consumir(s, ' ')) return std::nullopt;
    const auto fracao = fracao_do_dia(s);
    if (!fracao) return std::nullopt;
    return dias + *fracao;
}

// Built-in number formats that show dates or times: 14–22 everywhere, 27–36 and 50–58 in
// the East Asian locales, 45–47 the minutes and seconds formats.
bool formato_embutido_de_data(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// A custom format code shows a date or time when its first section holds one of the tokens
// y m d h s outside quoted text ("dias"), escapes (\d), padding and fill (_d *d) and
// brackets; of the brackets only the elapsed-time ones ([h], [mm], [ss]) count.
bool codigo_de_data(std::string_view codigo) {
    for (std::size_t i = 0; i < codigo.size(); ++i) {
        const char c = codigo[i];
        switch (c) {
            case ';':
                return false;
            case '"': {
                const auto fim = codigo.find('"', i + 1);
                if (fim == std::string_view::npos) return false;
                i = fim;
                break;
            }
            case '\\':
            case '_':
            case '*':
                // The character after the sign belongs to it, so the 'd' of \d is stepped over and
                // not taken for a day token.
                ++i;
                break;
            case '[': {
                const auto fim = codigo.find(']', i + 1);
                if (fim == std::string_view::npos) return false;
                const auto dentro = codigo.substr(i + 1, fim - i - 1);
                const char u = dentro.empty() ? '\0' : static_cast<char>(dentro[0] | 0x20);
                // The bracket must repeat one letter in the same case: [hh] counts, while
                // [Magenta] starts with m but holds other letters and is skipped. Skipping also
                // keeps the 'd' of [Red] from counting.
                if ((u == 'h' || u == 'm' || u == 's') &&
                    dentro.find_first_not_of(dentro[0]) == std::string_view::npos)
                    return true;
                i = fim;
                break;
            }
            default:
                switch (c | 0x20) {
                    case 'y':
                    case 'm':
                    case 'd':
                    case 'h':
                    case 's':
                        return true;
                    default:
                        break;
                }
        }
    }
    return false;
}

// Limits are tested against the extent the grid would have with this cell, before anything is
// resized, so a far-off reference fails without allocating. A value in the last sheet row and
// column F would need 1,048,576 × 6 = 6,291,456 cells and is refused, though few cells are filled.
void grade::por(std::uint32_t linha, std::uint32_t coluna, celula valor) {
    if (vazia(valor)) return;
    if (linha >= MAX_LINHAS || coluna >= MAX_COLUNAS)
        falhar(m_caminho,
               "a célula " + letras_coluna(coluna) + std::to_string(std::uint64_t{linha} + 1) +
                   " passa do limite de 1.048.576 linhas e 16.384 colunas de uma planilha");
    const std::uint64_t linhas = std::max<std::uint64_t>(m_linhas.size(), std::uint64_t{linha} + 1);
    const std::uint32_t colunas = std::max(m_colunas, coluna + 1);
    if (linhas * colunas > MAX_CELULAS)
        falhar(m_caminho, "a aba é grande demais para ser lida (" + std::to_string(linhas) +
                              " linhas por " + std::to_string(colunas) +
                              " colunas passam de 5.000.000 de células)");
    if (const auto* s = std::get_if<texto_compartilhado>(&valor)) {
        // Adds up for each placed text and is not reduced when a later cell replaces it.
        m_bytes_texto += s->size();
        if (m_bytes_texto > MAX_BYTES_TEXTO)
            falhar(m_caminho, "a aba tem texto demais para ser lida (mais de 512 MiB)");
    }
    if (linha >= m_linhas.size()) m_linhas.resize(std::size_t{linha} + 1);
    auto& l = m_linhas[linha];
    // Each row grows only as far as its own last value; montar widens them all to m_colunas.
    if (coluna >= l.size()) l.resize(std::size_t{coluna} + 1);
    l[coluna] = std::move(valor);
    m_colunas = colunas;
}

// Moves the rows out, so the grid is spent afterwards. If no cell sits in row 0, that row still
// serves as the header, with missing names. With `cabecalho_texto` a missing name is accepted, but
// a number, date or logical value is an error.
tabela grade::montar(bool cabecalho_texto) && {
    tabela t;
    if (m_linhas.empty()) return t;
    auto& cabecalho = m_linhas.front();
    cabecalho.resize(m_colunas);
    t.colunas.reserve(m_colunas);
    for (std::uint32_t c = 0; c < m_colunas; ++c) {
        auto& v = cabecalho[c];
        if (auto* s = std::get_if<texto_compartilhado>(&v)) {
            t.colunas.push_back(s->str());
        } else if (vazia(v) || !cabecalho_texto) {
            t.colunas.push_back(texto_de(v));
        } else {
            const std::string aba = m_aba.empty() ? std::string{} : " da aba '" + m_aba + "'";
            falhar(m_caminho, "o cabeçalho da coluna " + letras_coluna(c) + " (" +
                                  std::to_string(c + 1) + ")" + aba + " não é um texto (contém " +
                                  texto_de(v) + "); a linha 1 deve trazer os nomes das colunas");
        }
    }
    // The subtraction cannot wrap, because an empty grid has already returned.
    t.linhas.reserve(m_linhas.size() - 1);
    for (std::size_t l = 1; l < m_linhas.size(); ++l) {
        m_linhas[l].resize(m_colunas);
        t.linhas.push_back(std::move(m_linhas[l]));
    }
    return t;
}

}  // namespace detalhe

namespace {

enum class formato { xlsx, xls };

// The format is told by the first bytes, so a workbook saved under the wrong suffix is
// still read and a renamed text file is refused before any library sees it.
formato formato_do_arquivo(const std::string& caminho) {
    const arquivos::arquivo f = arquivos::abrir_leitura(caminho, "Não foi possível ler a planilha");
    std::array<unsigned char, 4> inicio{};
    const std::size_t lidos = std::fread(inicio.data(), 1, inicio.size(), f.get());
    // Tested before the signatures, so a failed read is reported with the system's reason and not
    // as an invalid workbook.
    if (std::ferror(f.get()))
        detalhe::falhar(caminho, motivo_sistema(std::error_code(errno, std::generic_category())));
    static constexpr std::array<unsigned char, 4> ZIP{'P', 'K', 0x03, 0x04};
    static constexpr std::array<unsigned char, 4> OLE2{0xD0, 0xCF, 0x11, 0xE0};
    // The length test turns away files shorter than four bytes. A match shows only the container,
    // a zip or a compound file, so the chosen reader must still find a workbook inside.
    if (lidos == inicio.size() && inicio == ZIP) return formato::xlsx;
    if (lidos == inicio.size() && inicio == OLE2) return formato::xls;
    detalhe::falhar(caminho, "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida");
}

}  // namespace

tabela ler_tabela(const std::string& caminho, bool cabecalho_texto) {
    detalhe::grade g(caminho);
    switch (formato_do_arquivo(caminho)) {
        case formato::xlsx:
            detalhe::ler_xlsx(caminho, g);
            break;
        case formato::xls:
            detalhe::ler_xls(caminho, g);
            break;
    }
    return std::move(g).montar(cabecalho_texto);
}

tabela ler_aba(const std::string& caminho, const std::string& aba, bool cabecalho_texto) {
    detalhe::grade g(caminho);
    // Checked before reading because ler_xls takes no sheet name and could offer only the first
    // worksheet.
    if (formato_do_arquivo(caminho) != formato::xlsx)
        detalhe::falhar(caminho, "a aba '" + aba + "' só é lida de planilhas .xlsx");
    detalhe::ler_xlsx(caminho, g, aba);
    return std::move(g).montar(cabecalho_texto);
}

}  // namespace velmora::leitor_planilha
