#pragma once

// Reading the first sheet of a workbook (.xlsx, or legacy .xls) into a table.

#include <string>

#include "base/modelo.h"

namespace velmora::leitor_planilha {

/// The first worksheet of the workbook at `caminho` (format told by content, not suffix):
/// row 1 gives the column names, every further row is a data row in sheet order. Cells are
/// text, whole number (a stored integer such as 6190), double, date (`data_hora`, a cell
/// with a date format), logical value or missing; empty cells, empty texts and error
/// values are missing. Rows are as wide as the widest row; trailing empty rows are dropped,
/// empty rows between data rows stay as rows of missing cells. A missing header cell gives
/// the name ""; a header that is not text is an error when `cabecalho_texto` is set, else
/// it is named by texto_de. Throws erro, naming the file, for anything not readable.
tabela ler_tabela(const std::string& caminho, bool cabecalho_texto = false);

/// The worksheet named `aba` of the .xlsx workbook at `caminho`, read as ler_tabela reads
/// the first. Throws erro, naming the file, when it has no such sheet or is not an .xlsx.
tabela ler_aba(const std::string& caminho, const std::string& aba, bool cabecalho_texto = false);

}  // namespace velmora::leitor_planilha
