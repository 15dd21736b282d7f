#pragma once

// Writing .xlsx workbooks. A sheet is first built in memory (cells, number formats,
// fills, column widths) so that formatting rules can be applied and tested apart
// from the file; salvar then streams each sheet's XML into the workbook's zip as it goes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/modelo.h"

namespace velmora::xlsx {

/// Look of one cell: a number format code ("0.00%", "#,##0.00") and a solid fill whose
/// foreground and background are both the RGB value (0xFF9999).
struct formato {
    std::string numero;
    std::optional<std::uint32_t> preenchimento;
    bool negrito = false;
    bool quebrar = false;  ///< the text wraps within the column's width
    bool operator==(const formato&) const = default;
};

/// A rectangle of cells, corners included; rows and columns count from 0.
struct area {
    std::size_t primeira_linha = 0, primeira_coluna = 0, ultima_linha = 0, ultima_coluna = 0;
    bool operator==(const area&) const = default;
};

/// How a sheet prints and scrolls. The defaults leave everything as the writer's own.
struct ajustes_impressao {
    bool paisagem = false;               ///< landscape A4 instead of the writer's default
    bool uma_pagina_de_largura = false;  ///< scaled to one page wide, as many pages tall
    unsigned escala = 0;                 ///< printed at this percentage; 0: the writer's own
    std::size_t colunas_repetidas = 0;   ///< the first n columns print on every page across
    std::size_t linhas_repetidas = 0;    ///< the first n rows print on top of every page
    std::size_t linhas_congeladas = 0;   ///< the first n rows stay in view when scrolling
    std::optional<area> filtro;          ///< the range under an autofilter, header included
    std::string rodape;                  ///< footer with the spreadsheet codes (&F, &P, &N)
    bool operator==(const ajustes_impressao&) const = default;
};

/// A column chart whose categories and values are two columns of its own sheet.
struct grafico_colunas {
    std::string titulo;
    std::size_t primeira_linha = 0, ultima_linha = 0;  ///< data rows, header excluded
    std::size_t coluna_categorias = 0, coluna_valores = 0;
    std::size_t linha = 0, coluna = 0;  ///< cell under the chart's top-left corner
    std::string formato_rotulos;        ///< number format of the value labels; none when empty
};

/// Rows of a sheet that are not held but made when the sheet is read through, one at a time
/// and in order, each time: a sheet of hundreds of thousands of rows is then never whole in
/// memory. `n` rows; `fazer(i, linha)` puts the i-th (from 0) into `linha`, which comes empty.
struct linhas_feitas {
    std::size_t n = 0;
    std::function<void(std::size_t i, std::vector<celula>& linha)> fazer;
};

/// Row -> its height in points, as a map would hold them, kept as a list in row order: a
/// sheet of 200,000 wrapped rows takes 16 bytes a row instead of a map's node. Rows given in
/// ascending order, as sheets are made, are added at the end.
class alturas_linhas {
public:
    using valor = std::pair<std::size_t, double>;
    using const_iterator = std::vector<valor>::const_iterator;
    /// The height of `linha`, added (0) when it has none.
    double& operator[](std::size_t linha);
    /// The height of `linha`; throws std::out_of_range when it has none.
    double at(std::size_t linha) const;
    const_iterator find(std::size_t linha) const;
    std::size_t count(std::size_t linha) const { return find(linha) != end(); }
    const_iterator begin() const { return m_alturas.begin(); }
    const_iterator end() const { return m_alturas.end(); }
    bool empty() const { return m_alturas.empty(); }
    std::size_t size() const { return m_alturas.size(); }

private:
    std::vector<valor> m_alturas;
};

/// One sheet in memory. Rows and columns count from 0; row 0 is the header row.
struct aba {
    std::string nome;
    std::vector<std::vector<celula>> celulas;
    /// Rows after those of `celulas`, made when read (none unless set). The writer,
    /// n_linhas, n_colunas, percorrer_linhas, ajustar_larguras and preparar_impressao see
    /// them; `em`, `formato_efetivo` and `coluna` read the rows held only, and a row made is
    /// no wider than row 0, whose cells are held.
    linhas_feitas feitas;
    std::map<std::pair<std::size_t, std::size_t>, formato> formatos;
    /// Column -> the number format of its cells below the header row that hold a value (not
    /// missing, not an empty text), held once per column; a cell's own number format wins.
    std::map<std::size_t, std::string> formato_coluna;
    /// Row -> a solid fill over the row's cells from column 0 to the header's last column
    /// (held once per row, not per cell: a band over 100,000 rows); a cell's own fill wins.
    std::map<std::size_t, std::uint32_t> preenchimento_linha;
    std::map<std::size_t, double> larguras;
    /// Row -> its height in points, for rows whose wrapped texts take several lines.
    alturas_linhas alturas;
    std::set<std::size_t> colunas_ocultas;
    /// Columns whose cells below the header row wrap their text (a cell's own format aside).
    std::set<std::size_t> colunas_quebradas;
    ajustes_impressao impressao;
    std::optional<grafico_colunas> grafico;

    /// Number of rows that hold cells (header included), made rows counted.
    std::size_t n_linhas() const { return celulas.size() + feitas.n; }
    /// Calls `f(linha, celulas)` for every row in order, those held, then those made; stops
    /// at the first call that returns false.
    void percorrer_linhas(
        const std::function<bool(std::size_t, const std::vector<celula>&)>& f) const;
    /// Number of columns: the longest row.
    std::size_t n_colunas() const;
    /// The cell at (linha, coluna); missing when outside the written area.
    const celula& em(std::size_t linha, std::size_t coluna) const;
    /// The format of a cell, created empty on first use.
    formato& formato_de(std::size_t linha, std::size_t coluna) { return formatos[{linha, coluna}]; }
    /// The format a cell is written with: its own, over its column's number format and its
    /// row's fill; empty when none applies.
    formato formato_efetivo(std::size_t linha, std::size_t coluna) const;
    /// Index of the first header cell whose text is exactly `titulo`.
    std::optional<std::size_t> coluna(std::string_view titulo) const;
};

/// The same sheet with its made rows made and held in `celulas`.
aba reter_linhas(aba a);

/// A sheet named `nome` holding the table: column names in row 0, rows from row 1.
aba aba_de_tabela(std::string nome, const tabela& t);
/// The same, taking the table's rows over instead of copying them.
aba aba_de_tabela(std::string nome, tabela&& t);

/// A column chart of `dados` (category, value), which go in two hidden columns from `coluna`
/// on, one a data row from the first, headed `cabecalhos`; its top-left corner stands at row 1
/// of column `na_aba`, its value labels in `formato_rotulos`. Nothing when `dados` is empty.
void por_grafico_colunas(aba& a, std::string titulo, std::size_t coluna, std::size_t na_aba,
                         const std::pair<std::string, std::string>& cabecalhos,
                         const std::vector<std::pair<celula, celula>>& dados,
                         std::string formato_rotulos);

/// Sets every column's width to the character count of its longest value text, header
/// included, plus 4. Texts count code points; whole numbers their digits and minus;
/// doubles their shortest round-trip text with a point (1500.0 counts 6). Empty cells 0.
void ajustar_larguras(aba& a);

/// The smallest font size, in points, a sheet prepared by preparar_impressao prints at.
inline constexpr double MENOR_FONTE_IMPRESSA = 8.0;
/// The widest a column of long texts is, in characters; its texts wrap within it.
inline constexpr double LARGURA_TEXTO_MAXIMA = 40.0;

/// Readies a sheet that holds one table from row 0 for print and review: landscape A4, header
/// row bold, repeated on every page and frozen, an autofilter over the table and a footer
/// with the workbook's file name, the sheet's name and "Página &P de &N". Text columns wider
/// than LARGURA_TEXTO_MAXIMA are narrowed to it and wrap; the sheet then prints one page wide
/// when that keeps its text at MENOR_FONTE_IMPRESSA points or more, else over as few pages
/// across as do, the first two columns repeated on each; never smaller. Call it after the
/// widths are set (ajustar_larguras) and any chart placed.
void preparar_impressao(aba& a);

/// Character count of a cell's value text, as ajustar_larguras counts it.
std::size_t largura_texto(const celula& c);

/// Writes the workbook with its sheets in order. The file is written beside the target
/// under a temporary name and moved over `caminho` only when complete, so a failure
/// leaves any earlier file intact and no partial file behind. Throws erro on failure.
/// Document properties of a workbook.
struct propriedades {
    std::string titulo;
    std::string autor;
    std::string assunto;
};

void salvar(const std::string& caminho, const std::vector<aba>& abas,
            const propriedades& props = {});
/// The same, letting each sheet go as soon as it has been handed to the writer (a long
/// sheet is not held twice); `abas` is left with empty sheets.
void salvar(const std::string& caminho, std::vector<aba>&& abas, const propriedades& props = {});
/// The same, building each sheet only when its turn comes and letting it go once written: a
/// workbook of several long sheets holds one of them at a time. `antes_de_substituir` runs
/// once the workbook is complete under its temporary name, before it replaces `caminho`:
/// when it throws, the new workbook is discarded and an earlier one stays as it was.
void salvar(const std::string& caminho, const std::vector<std::function<aba()>>& produtores,
            const propriedades& props = {}, const std::function<void()>& antes_de_substituir = {});

/// Removes the temporary files of workbooks being written right now, on any thread. For a
/// program that ends at once during a run: no partial file stays behind.
void descartar_temporarios() noexcept;

/// Writes `bytes` to `caminho` the way salvar writes a workbook: under a short temporary
/// name beside it (removed on failure, on SIGTERM and SIGINT, and by a later save after a
/// kill), moved over `caminho` when complete. Throws erro "Não foi possível gravar {o_que}
/// '{caminho}': {motivo}.".
void gravar_atomico(const std::string& caminho, std::string_view bytes, const std::string& o_que);

}  // namespace velmora::xlsx
