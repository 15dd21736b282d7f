#pragma once

// Extractor of the positional supplier report: "Cod: ... CNPJ/CPF ..." headers, dated
// transaction lines with the description among codes, allocation lines, printed totals.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modelo.h"

namespace velmora::extrator_tipo1 {

/// One record per (cnpj, name, description) with the rounded sum, the printed totals and
/// the synthetic CNPJs. With `debug`, writes the extraction trace to `debug_path`.
resultado_extracao extrair_fornecedores(const std::vector<std::string>& linhas, bool debug = false,
                                        const std::string& debug_path = "debug_tipo1.txt");

/// The description found in a line, or nullopt.
std::optional<std::string> _extrair_descricao(std::string_view linha);

/// The double of an amount text ("1.234,56").
double _str_para_float(std::string_view valor_str);

}  // namespace velmora::extrator_tipo1
