#include "planilhas/xlsx_escrita.h"

#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <xlsxwriter.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/sistema.h"
#include "base/texto.h"

namespace velmora::xlsx {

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

// libxlsxwriter takes widths in Excel's user units and adds the cell padding (5 pixels at
// 7 pixels a digit) before it stores them. The file must hold the width itself, so the
// padding is taken off first: the stored value is then exactly `largura`.
double largura_para_libxlsxwriter(double largura) {
    if (largura < 2.0) return largura;
    return (largura * 7.0 - 5.0) / 7.0;
}

std::string motivo(lxw_error e) {
    switch (e) {
        case LXW_ERROR_CREATING_XLSX_FILE:
            return "não foi possível criar o arquivo (a pasta existe e permite gravação?)";
        case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
            return "um texto passa de 32.767 caracteres, o limite de uma célula";
        case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
        case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
        case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
        case LXW_ERROR_SHEETNAME_ALREADY_USED:
            return "nome de aba inválido";
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            return "a tabela passa do limite de linhas ou colunas de uma planilha";
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return "memória insuficiente";
        case LXW_ERROR_CREATING_TMPFILE:
            return "não foi possível criar um arquivo temporário";
        default:
            // The library's own text is English; the user gets its number only.
            return "falha da biblioteca de planilhas (código " +
                   std::to_string(static_cast<int>(e)) + ")";
    }
}

[[noreturn]] void falhar(const std::string& caminho, const std::string& porque) {
    throw erro("Não foi possível gravar a planilha '" + texto::seguro(caminho) + "': " + porque +
               ".");
}

// Whether the disk that holds `caminho` has no room left: the error says so, or the
// filesystem does (libxlsxwriter may have made other calls since the write that failed).
bool disco_cheio(const std::string& caminho, int erro_sistema) {
    if (erro_sistema == ENOSPC) return true;
#ifdef EDQUOT
    if (erro_sistema == EDQUOT) return true;
#endif
    return sistema::disco_cheio(caminhos::utf8(caminhos::de_utf8(caminho).parent_path()));
}

// NOTE: libxlsxwriter writes the whole file when the workbook is closed, so a full disk or
// a failed write shows up here, as one of its zip or file errors with an English text.
[[noreturn]] void falhar_ao_fechar(const std::string& caminho, lxw_error e, int sistema) {
    switch (e) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
        case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
        case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
        case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
        case LXW_ERROR_SHEETNAME_ALREADY_USED:
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            falhar(caminho, motivo(e));
        default:
            break;
    }
    if (disco_cheio(caminho, sistema))
        throw erro("Disco cheio ao gravar a planilha '" + texto::seguro(caminho) +
                   "': libere espaço no disco e processe o arquivo de novo.");
    if (sistema == ENOMEM) falhar(caminho, motivo(LXW_ERROR_MEMORY_MALLOC_FAILED));
    if (sistema != 0)
        falhar(caminho, "erro ao gravar no disco (" +
                            motivo_sistema(std::error_code(sistema, std::generic_category())) +
                            ")");
    falhar(caminho, "erro ao gravar no disco");
}

// "C5" for row 4 and column 2, both from 0.
std::string referencia(std::size_t linha, std::size_t coluna) {
    std::string letras;
    for (std::size_t n = coluna + 1; n > 0; n = (n - 1) / 26)
        letras.insert(letras.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letras + std::to_string(linha + 1);
}

// One workbook being written; closing it (which saves it) happens exactly once.
class pasta {
public:
    pasta(const std::string& temporario, const std::string& final) : m_final(final) {
        // Constant memory: each row goes to a temporary file as soon as the next one starts,
        // so a sheet of 300,000 rows costs the writer almost nothing, and strings are written
        // in the cells instead of a shared table held in memory.
        lxw_workbook_options opcoes{};
        opcoes.constant_memory = LXW_TRUE;
        m_wb = workbook_new_opt(temporario.c_str(), &opcoes);
        if (!m_wb) falhar(final, "memória insuficiente");
    }
    ~pasta() {
        if (m_wb) workbook_close(m_wb);
    }
    pasta(const pasta&) = delete;
    pasta& operator=(const pasta&) = delete;

    void escrever(const aba& a) {
        m_aba = a.nome;
        lxw_worksheet* ws = workbook_add_worksheet(m_wb, a.nome.empty() ? nullptr : a.nome.c_str());
        if (!ws) falhar(m_final, "nome de aba inválido: '" + texto::seguro(a.nome) + "'");
        // NOTE: in constant-memory mode a row is flushed to disk when the next one starts, so
        // the widths go first and every cell, formatted empty ones included, is written in
        // row order, each row left to right.
        for (const auto& [c, w] : a.larguras) {
            if (c > LXW_COL_MAX - 1)
                falhar(m_final, motivo(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
            const lxw_error e =
                worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                     largura_para_libxlsxwriter(w), nullptr);
            if (e != LXW_NO_ERROR) falhar(m_final, motivo(e));
        }
        ocultar_colunas(ws, a);
        // NOTE: print setup (repeated rows, filter, frozen panes) and the chart name rows of
        // the sheet; in constant-memory mode a row is out of reach once a later one has been
        // written, so they go before the cells.
        aplicar_impressao(ws, a.impressao);
        if (a.grafico) inserir_grafico(ws, a.nome, *a.grafico);
        // The formats are ordered by (row, column), the order of this walk, so one pass over
        // them finds every cell's format without a lookup per cell; formats on cells outside
        // the written rows (an empty cell with a fill) are met in the same pass. A row fill
        // covers the header's width and gives way to a cell's own fill.
        const std::size_t largura = a.celulas.empty() ? 0 : a.celulas[0].size();
        auto f = a.formatos.begin();
        auto faixa = a.preenchimento_linha.begin();
        std::size_t n_linhas = a.celulas.size();
        if (!a.formatos.empty())
            n_linhas = std::max(n_linhas, a.formatos.rbegin()->first.first + 1);
        if (!a.preenchimento_linha.empty())
            n_linhas = std::max(n_linhas, a.preenchimento_linha.rbegin()->first + 1);
        formato com_faixa;
        auto altura = a.alturas.begin();
        for (std::size_t l = 0; l < n_linhas; ++l) {
            // NOTE: in constant-memory mode a row's height goes before its first cell.
            while (altura != a.alturas.end() && altura->first < l) ++altura;
            if (altura != a.alturas.end() && altura->first == l && l <= LXW_ROW_MAX - 1)
                verificar(
                    worksheet_set_row(ws, static_cast<lxw_row_t>(l), altura->second, nullptr));
            while (faixa != a.preenchimento_linha.end() && faixa->first < l) ++faixa;
            const bool tem_faixa = faixa != a.preenchimento_linha.end() && faixa->first == l;
            const std::size_t n_celulas = l < a.celulas.size() ? a.celulas[l].size() : 0;
            const std::size_t n = std::max(n_celulas, tem_faixa ? largura : 0);
            for (std::size_t c = 0; c < n; ++c) {
                const std::pair<std::size_t, std::size_t> pos{l, c};
                const bool tem = f != a.formatos.end() && f->first == pos;
                const formato* proprio = tem ? &f->second : nullptr;
                if (tem) ++f;
                const celula& v = c < n_celulas ? a.celulas[l][c] : CELULA_VAZIA;
                const std::string* da_coluna = numero_da_coluna(a, l, c, v);
                const bool na_faixa = tem_faixa && c < largura;
                const bool quebra = l > 0 && !a.colunas_quebradas.empty() &&
                                    a.colunas_quebradas.count(c) && !(proprio && proprio->quebrar);
                const formato* usado = proprio;
                if (na_faixa || quebra || (da_coluna && (!proprio || proprio->numero.empty()))) {
                    com_faixa = proprio ? *proprio : formato{};
                    if (na_faixa && !com_faixa.preenchimento)
                        com_faixa.preenchimento = faixa->second;
                    if (da_coluna && com_faixa.numero.empty()) com_faixa.numero = *da_coluna;
                    if (quebra) com_faixa.quebrar = true;
                    usado = &com_faixa;
                }
                if (c < n_celulas || usado) escrever_celula(ws, l, c, v, usado);
            }
            for (; f != a.formatos.end() && f->first.first == l; ++f)
                escrever_celula(ws, l, f->first.second, CELULA_VAZIA, &f->second);
        }
    }

    void definir_propriedades(const propriedades& p) {
        if (p.titulo.empty() && p.autor.empty() && p.assunto.empty()) return;
        // libxlsxwriter keeps the pointers until the workbook is closed.
        m_props = p;
        lxw_doc_properties props{};
        if (!m_props.titulo.empty()) props.title = m_props.titulo.data();
        if (!m_props.autor.empty()) props.author = m_props.autor.data();
        if (!m_props.assunto.empty()) props.subject = m_props.assunto.data();
        verificar(workbook_set_properties(m_wb, &props));
    }

    void fechar() {
        errno = 0;
        const lxw_error e = workbook_close(m_wb);
        const int sistema = errno;
        m_wb = nullptr;
        if (e != LXW_NO_ERROR) falhar_ao_fechar(m_final, e, sistema);
    }

private:
    void verificar(lxw_error e) const {
        if (e != LXW_NO_ERROR) falhar(m_final, motivo(e));
    }

    void ocultar_colunas(lxw_worksheet* ws, const aba& a) {
        for (const std::size_t c : a.colunas_ocultas) {
            lxw_row_col_options opcoes{};
            opcoes.hidden = LXW_TRUE;
            const auto w = a.larguras.count(c) ? largura_para_libxlsxwriter(a.larguras.at(c))
                                               : LXW_DEF_COL_WIDTH;
            const auto col = static_cast<lxw_col_t>(c);
            verificar(worksheet_set_column_opt(ws, col, col, w, nullptr, &opcoes));
        }
    }

    void aplicar_impressao(lxw_worksheet* ws, const ajustes_impressao& p) {
        if (p.paisagem) {
            worksheet_set_landscape(ws);
            worksheet_set_paper(ws, 9);  // A4
        }
        if (p.uma_pagina_de_largura) worksheet_fit_to_pages(ws, 1, 0);
        if (p.escala > 0) worksheet_set_print_scale(ws, static_cast<uint16_t>(p.escala));
        if (p.colunas_repetidas > 0)
            verificar(
                worksheet_repeat_columns(ws, 0, static_cast<lxw_col_t>(p.colunas_repetidas - 1)));
        if (p.linhas_repetidas > 0)
            verificar(worksheet_repeat_rows(ws, 0, static_cast<lxw_row_t>(p.linhas_repetidas - 1)));
        if (p.linhas_congeladas > 0)
            worksheet_freeze_panes(ws, static_cast<lxw_row_t>(p.linhas_congeladas), 0);
        if (p.filtro)
            verificar(worksheet_autofilter(ws, static_cast<lxw_row_t>(p.filtro->primeira_linha),
                                           static_cast<lxw_col_t>(p.filtro->primeira_coluna),
                                           static_cast<lxw_row_t>(p.filtro->ultima_linha),
                                           static_cast<lxw_col_t>(p.filtro->ultima_coluna)));
        if (!p.rodape.empty()) {
            // NOTE: a header or footer holds at most 255 characters; a longer one is refused
            // by the writer, and the sheet is better printed without it than not at all.
            if (p.rodape.size() <= 255) verificar(worksheet_set_footer(ws, p.rodape.c_str()));
        }
    }

    // "='IRRF por código'!$F$2:$F$5": a range of the sheet, its name quoted.
    static std::string faixa(const std::string& aba, std::size_t l0, std::size_t l1,
                             std::size_t c) {
        const std::string r0 = referencia(l0, c), r1 = referencia(l1, c);
        auto absoluta = [](const std::string& r) {
            const auto i = r.find_first_of("0123456789");
            return "$" + r.substr(0, i) + "$" + r.substr(i);
        };
        return "='" + texto::substituir(aba, "'", "''") + "'!" + absoluta(r0) + ":" + absoluta(r1);
    }

    void inserir_grafico(lxw_worksheet* ws, const std::string& nome_aba, const grafico_colunas& g) {
        lxw_chart* chart = workbook_add_chart(m_wb, LXW_CHART_COLUMN);
        if (!chart) falhar(m_final, motivo(LXW_ERROR_MEMORY_MALLOC_FAILED));
        const std::string categorias =
            faixa(nome_aba, g.primeira_linha, g.ultima_linha, g.coluna_categorias);
        const std::string valores =
            faixa(nome_aba, g.primeira_linha, g.ultima_linha, g.coluna_valores);
        lxw_chart_series* serie = chart_add_series(chart, categorias.c_str(), valores.c_str());
        if (!serie) falhar(m_final, motivo(LXW_ERROR_MEMORY_MALLOC_FAILED));
        chart_title_set_name(chart, g.titulo.c_str());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        // NOTE: a chart's texts default to 10 pt and shrink with the sheet's print scale; at
        // the size of the cells they print no smaller than the cells do.
        lxw_chart_font fonte{};
        fonte.size = 11;
        lxw_chart_font titulo{};
        titulo.size = 13;
        titulo.bold = LXW_TRUE;
        chart_title_set_name_font(chart, &titulo);
        chart_axis_set_num_font(chart->x_axis, &fonte);
        chart_axis_set_num_font(chart->y_axis, &fonte);
        // The chart's data may sit in hidden columns, out of the way of the table.
        chart_show_hidden_data(chart);
        if (!g.formato_rotulos.empty()) {
            chart_series_set_labels(serie);
            chart_series_set_labels_num_format(serie, g.formato_rotulos.c_str());
            chart_series_set_labels_font(serie, &fonte);
            chart_axis_set_num_format(chart->y_axis, "#,##0");
        }
        verificar(worksheet_insert_chart(ws, static_cast<lxw_row_t>(g.linha),
                                         static_cast<lxw_col_t>(g.coluna), chart));
    }

    lxw_format* obter_formato(const formato* f, bool data) {
        // Runs of cells share a format (a column's amounts, a filled row): the last one
        // found answers without building a key.
        if (f && m_ultimo.fmt && !data && *f == m_ultimo.f) return m_ultimo.fmt;
        lxw_format* fmt = procurar_formato(f, data);
        if (f && !data) m_ultimo = {*f, fmt};
        return fmt;
    }

    lxw_format* procurar_formato(const formato* f, bool data) {
        std::string numero = f ? f->numero : std::string{};
        if (data && numero.empty()) numero = "yyyy-mm-dd hh:mm:ss";
        const bool negrito = f && f->negrito;
        const bool quebrar = f && f->quebrar;
        const auto chave =
            std::make_tuple(numero, f && f->preenchimento.has_value(),
                            f && f->preenchimento ? *f->preenchimento : 0u, negrito, quebrar);
        if (numero.empty() && !std::get<1>(chave) && !negrito && !quebrar) return nullptr;
        auto it = m_formatos.find(chave);
        if (it != m_formatos.end()) return it->second;
        lxw_format* fmt = workbook_add_format(m_wb);
        if (!fmt) falhar(m_final, motivo(LXW_ERROR_MEMORY_MALLOC_FAILED));
        if (!numero.empty()) format_set_num_format(fmt, numero.c_str());
        if (std::get<1>(chave)) {
            format_set_pattern(fmt, LXW_PATTERN_SOLID);
            format_set_fg_color(fmt, std::get<2>(chave));
            format_set_bg_color(fmt, std::get<2>(chave));
        }
        if (negrito) format_set_bold(fmt);
        if (quebrar) format_set_text_wrap(fmt);
        m_formatos.emplace(chave, fmt);
        return fmt;
    }

    void escrever_celula(lxw_worksheet* ws, std::size_t l, std::size_t c, const celula& v,
                         const formato* f) {
        if (l > LXW_ROW_MAX - 1 || c > LXW_COL_MAX - 1)
            falhar(m_final, motivo(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
        const auto linha = static_cast<lxw_row_t>(l);
        const auto col = static_cast<lxw_col_t>(c);
        lxw_format* fmt = obter_formato(f, std::holds_alternative<data_hora>(v));
        lxw_error e = LXW_NO_ERROR;
        if (const auto* s = std::get_if<texto_compartilhado>(&v)) {
            // ASCII is valid UTF-8 as it stands: only other texts need the checked copy.
            const std::string_view t = *s;
            const bool ascii = std::all_of(
                t.begin(), t.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
            const std::string copia = ascii ? std::string() : texto::utf8_valido(t);
            // The shared text ends in a NUL of its own.
            const char* valido = ascii ? s->data() : copia.c_str();
            e = *valido == '\0' ? (fmt ? worksheet_write_blank(ws, linha, col, fmt) : LXW_NO_ERROR)
                                : worksheet_write_string(ws, linha, col, valido, fmt);
        } else if (const auto* d = std::get_if<double>(&v)) {
            exigir_finito(*d, l, c);
            e = worksheet_write_number(ws, linha, col, *d, fmt);
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            e = worksheet_write_number(ws, linha, col, static_cast<double>(*i), fmt);
        } else if (const auto* b = std::get_if<bool>(&v)) {
            e = worksheet_write_boolean(ws, linha, col, *b ? 1 : 0, fmt);
        } else if (const auto* dt = std::get_if<data_hora>(&v)) {
            exigir_finito(dt->serial, l, c);
            e = worksheet_write_number(ws, linha, col, dt->serial, fmt);
        } else if (fmt) {
            e = worksheet_write_blank(ws, linha, col, fmt);
        }
        if (e != LXW_NO_ERROR) falhar(m_final, motivo(e));
    }

    // NOTE: libxlsxwriter would write infinity as "INF" and NaN as "NAN", which no
    // spreadsheet reads back: the workbook would be corrupt, so it is refused instead.
    void exigir_finito(double v, std::size_t l, std::size_t c) const {
        if (!std::isfinite(v))
            falhar(m_final, "a célula " + referencia(l, c) + " da aba '" + m_aba +
                                "' traz um número fora do alcance (" + numeros::curto(v) + ")");
    }

    lxw_workbook* m_wb = nullptr;
    std::string m_final;
    propriedades m_props;
    struct {
        formato f;
        lxw_format* fmt = nullptr;
    } m_ultimo;
    std::string m_aba;
    std::map<std::tuple<std::string, bool, std::uint32_t, bool, bool>, lxw_format*> m_formatos;
};

// libxlsxwriter writes numbers with printf, which follows the thread's locale: under the
// window's decimal-comma locale it would write "1234,56" and a corrupt workbook. The
// writing thread switches to the C number locale while it writes, and back afterwards;
// other threads are not affected. (On Windows nothing changes the C locale: Qt sets it from
// the environment on Unix only, and its C library has no per-thread uselocale.)
class numeros_em_c {
public:
#ifdef _WIN32
    numeros_em_c() = default;
#else
    numeros_em_c() {
        static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        if (c) m_anterior = uselocale(c);
    }
    ~numeros_em_c() {
        if (m_anterior) uselocale(m_anterior);
    }
#endif
    numeros_em_c(const numeros_em_c&) = delete;
    numeros_em_c& operator=(const numeros_em_c&) = delete;

#ifndef _WIN32
private:
    locale_t m_anterior = static_cast<locale_t>(0);
#endif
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

std::size_t aba::n_colunas() const {
    std::size_t n = 0;
    for (const auto& l : celulas) n = std::max(n, l.size());
    return n;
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
    return texto::tamanho(texto_de(c));
}

void ajustar_larguras(aba& a) {
    const std::size_t n = a.n_colunas();
    std::vector<std::size_t> maior(n, 0);
    for (const auto& l : a.celulas)
        for (std::size_t c = 0; c < l.size(); ++c)
            maior[c] = std::max(maior[c], largura_texto(l[c]));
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
    for (std::size_t l = 1; l < a.celulas.size(); ++l)
        if (c < a.celulas[l].size() && e_texto(a.celulas[l][c])) return true;
    return false;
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
        for (std::size_t l = 1; l < a.celulas.size(); ++l) {
            std::size_t linhas = 1;
            for (const std::size_t c : a.colunas_quebradas)
                if (c < a.celulas[l].size())
                    if (const auto* t = texto_em(a.celulas[l][c]))
                        linhas = std::max(
                            linhas, static_cast<std::size_t>(std::ceil(
                                        static_cast<double>(texto::tamanho(*t)) / por_linha)));
            if (linhas > 1) a.alturas[l] = ALTURA_LINHA * static_cast<double>(linhas);
        }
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
    [[maybe_unused]] numeros_em_c localidade;
    temporario_registrado registro(temporario);
    // The temporary file is made here first, so that a folder that is missing or not
    // writable gets a clear message instead of libxlsxwriter's own report on stderr.
    if (std::FILE* f = caminhos::abrir(temporario, "wbx")) {
        std::fclose(f);
    } else {
        falhar(caminho, motivo_sistema(std::error_code(errno, std::generic_category())));
    }
    try {
        {
            pasta p(temporario, caminho);
            p.definir_propriedades(props);
            for (std::size_t i = 0; i < n_abas; ++i) escrever(p, i);
            p.fechar();
        }
        if (antes_de_substituir) antes_de_substituir();
        if (const std::error_code ec = caminhos::substituir(temporario, caminho))
            falhar(caminho, caminhos::motivo_substituicao(ec));
    } catch (...) {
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
    // Once libxlsxwriter holds a sheet's cells, our copy goes: a long sheet is not held twice.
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
