#pragma once

// Writing .xlsx workbooks. A sheet is first built in memory (cells, number formats,
// fills, column widths) so that formatting rules can be applied and tested apart
// from the file; salvar then writes the workbook with libxlsxwriter.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
    bool operator==(const formato&) const = default;
};

/// One sheet in memory. Rows and columns count from 0; row 0 is the header row.
struct aba {
    std::string nome;
    std::vector<std::vector<celula>> celulas;
    std::map<std::pair<std::size_t, std::size_t>, formato> formatos;
    /// Row -> a solid fill over the row's cells from column 0 to the header's last column
    /// (held once per row, not per cell: a band over 100,000 rows); a cell's own fill wins.
    std::map<std::size_t, std::uint32_t> preenchimento_linha;
    std::map<std::size_t, double> larguras;

    /// Number of rows that hold cells (header included).
    std::size_t n_linhas() const { return celulas.size(); }
    /// Number of columns: the longest row.
    std::size_t n_colunas() const;
    /// The cell at (linha, coluna); missing when outside the written area.
    const celula& em(std::size_t linha, std::size_t coluna) const;
    /// The format of a cell, created empty on first use.
    formato& formato_de(std::size_t linha, std::size_t coluna) { return formatos[{linha, coluna}]; }
    /// The format a cell is written with: its own, over its row's fill; empty when neither.
    formato formato_efetivo(std::size_t linha, std::size_t coluna) const;
    /// Index of the first header cell whose text is exactly `titulo`.
    std::optional<std::size_t> coluna(std::string_view titulo) const;
};

/// A sheet named `nome` holding the table: column names in row 0, rows from row 1.
aba aba_de_tabela(std::string nome, const tabela& t);
/// The same, taking the table's rows over instead of copying them.
aba aba_de_tabela(std::string nome, tabela&& t);

/// Sets every column's width to the character count of its longest value text, header
/// included, plus 4. Texts count code points; whole numbers their digits and minus;
/// doubles their shortest round-trip text with a point (1500.0 counts 6). Empty cells 0.
void ajustar_larguras(aba& a);

/// Character count of a cell's value text, as ajustar_larguras counts it.
std::size_t largura_texto(const celula& c);

/// Writes the workbook with its sheets in order. The file is written beside the target
/// under a temporary name and moved over `caminho` only when complete, so a failure
/// leaves any earlier file intact and no partial file behind. Throws erro on failure.
void salvar(const std::string& caminho, const std::vector<aba>& abas);

/// Removes the temporary files of workbooks being written right now, on any thread. For a
/// program that ends at once during a run: no partial file stays behind.
void descartar_temporarios() noexcept;

}  // namespace velmora::xlsx
