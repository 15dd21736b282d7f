#pragma once

// Shared between the workbook readers (leitor_xlsx.cpp, leitor_xls.cpp) and the table
// builder in leitor_planilha.cpp. Not part of the module's contract.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/modelo.h"

namespace velmora::leitor_planilha::detalhe {

/// Excel's own sheet limits; a reference past them is damage or an attack.
inline constexpr std::uint32_t MAX_LINHAS = 1'048'576;
inline constexpr std::uint32_t MAX_COLUNAS = 16'384;
/// Bound on the table's rectangle (rows times columns), well past any real expense sheet
/// (250,000 rows of 20 columns) and small enough that a tiny hostile file cannot make the
/// reader hold more than about 200 MB of cells.
inline constexpr std::uint64_t MAX_CELULAS = 5'000'000;
/// Bound on the text held by the table, counted cell by cell (a shared string repeated in
/// a million cells counts a million times).
inline constexpr std::uint64_t MAX_BYTES_TEXTO = 512ull << 20;

/// Throws erro "Não foi possível ler a planilha '{caminho}': {porque}.".
[[noreturn]] void falhar(const std::string& caminho, const std::string& porque);

/// Whether a built-in number format id shows a date or time (14–22, 27–36, 45–47, 50–58).
bool formato_embutido_de_data(std::uint32_t id);
/// Whether a custom number format code shows a date or time: its first section holds one
/// of y m d h s outside quotes, escapes, padding, fill and brackets ([h] [mm] [ss] count).
bool codigo_de_data(std::string_view codigo);

/// The column letters of a column counted from 0: 0 gives "A", 27 gives "AB".
std::string letras_coluna(std::uint32_t coluna);

/// The spreadsheet serial (days since 1899-12-30, time as the fraction) of an ISO 8601
/// text: "2023-01-15", "2023-01-15T10:20:30.5", "2023-01-15 10:20:30" or "10:20:30";
/// nullopt when the text is not such a date or time.
std::optional<double> serial_de_iso(std::string_view texto);

/// The cells of one sheet as the readers find them, in any order. Missing cells take no
/// room, so the table's extent is that of the cells that hold a value.
class grade {
public:
    explicit grade(std::string caminho) : m_caminho(std::move(caminho)) {}

    /// Places a cell at (linha, coluna), both from 0; a later cell at the same place wins
    /// and a missing cell is ignored. Throws erro past the sheet or size limits.
    void por(std::uint32_t linha, std::uint32_t coluna, celula valor);
    /// Name of the sheet, for messages.
    void nomear_aba(std::string nome) { m_aba = std::move(nome); }
    const std::string& caminho() const { return m_caminho; }

    /// The table: row 0 as column names, the others as rows, all as wide as the widest.
    tabela montar(bool cabecalho_texto) &&;

private:
    std::string m_caminho;
    std::string m_aba;
    std::vector<std::vector<celula>> m_linhas;
    std::uint32_t m_colunas = 0;
    std::uint64_t m_bytes_texto = 0;
};

/// Reads the first worksheet of the .xlsx (zip) workbook at `caminho` into `g`, or the
/// worksheet named `aba` when it is not empty.
void ler_xlsx(const std::string& caminho, grade& g, std::string_view aba = {});
/// Reads the first worksheet of the legacy .xls (BIFF in OLE2) workbook at `caminho` into `g`.
void ler_xls(const std::string& caminho, grade& g);

}  // namespace velmora::leitor_planilha::detalhe
