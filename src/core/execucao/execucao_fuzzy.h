#pragma once

// The standalone matching run: a supplier workbook matched against the rate table where
// the generator writes it (gerar_percentuais::PERCENTUAIS_FILE) into
// "resultados/{stem}_fuzzy.xlsx", with the result workbook's IRRF sheet rules, and a
// printed summary.

#include <string>

#include "base/pastas.h"

namespace velmora::execucao_fuzzy {

/// The default input: the supplier workbook of the extraction command.
inline const std::string VALORES_FILE = pastas::RESULTADOS + "/fornecedores.xlsx";

/// The run on `valores_path`; returns the exit status (0, or 1 when the input or the rate
/// table is missing). Other failures throw erro; "resultados" is not created.
int main(const std::string& valores_path = VALORES_FILE);

}  // namespace velmora::execucao_fuzzy
