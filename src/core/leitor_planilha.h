#pragma once

// Reading the first sheet of a workbook (.xlsx, or legacy .xls) into a table.

#include <string>

#include "modelo.h"

namespace velmora::leitor_planilha {

/// The first sheet of the workbook at `caminho`: row 1 as column names, every further row
/// a data row; cells typed as text, number (whole or double), date, logical value or
/// missing (an empty cell is missing). Rows are as wide as the widest row; a missing
/// header cell gives the empty name. A header cell that is not text is an error when
/// `cabecalho_texto` is set, else it is named by its text form. Throws erro with a
/// Portuguese message for a file that is not a readable workbook.
tabela ler_tabela(const std::string& caminho, bool cabecalho_texto = false);

}  // namespace velmora::leitor_planilha
