#pragma once

// Extractor of the positional supplier report: "Cod: ... CNPJ/CPF ..." headers, dated
// transaction lines with the description among codes, allocation lines, printed totals.

#include <memory>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "extracao/extrator_linhas.h"

namespace velmora::extrator_tipo1 {

/// Layout signature of this report, searched case-insensitively in a line: "Cod:", a
/// numeric code, a name and the label "CNPJ/CPF" ("Cod: 4711 EMPRESA X LTDA CNPJ/CPF").
inline constexpr const char* ASSINATURA_TIPO1 = R"(Cod:\s*\d+\s+.+?\s+CNPJ/CPF)";

/// One record per (cnpj, name, description) with the rounded sum, the printed totals, the
/// synthetic CNPJs and the contribution of every amount (line index and text, no page). With
/// `debug`, writes the extraction trace to `debug_path` (throws erro when it cannot be created) and
/// prints where it went. Throws erro for an amount too large for a double.
resultado_extracao extrair_fornecedores(const std::vector<std::string>& linhas, bool debug = false,
                                        const std::string& debug_path = "debug_tipo1.txt");

/// The same extraction fed one line at a time (`extrair_fornecedores` over every line given,
/// in order); the trace file, with `debug`, is created at once.
std::unique_ptr<extrator_linhas::extrator> novo_extrator(
    bool debug = false, const std::string& debug_path = "debug_tipo1.txt");

}  // namespace velmora::extrator_tipo1
