#pragma once

// Extractor of the payment-movements report: a creditor header on every page, allocation
// lines naming the service, dated transaction lines, printed totals.

#include <memory>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "extracao/extrator_linhas.h"

namespace velmora::extrator_tipo2 {

/// One record per (cnpj, name, service) with the rounded sum, the printed totals, the
/// synthetic CNPJs and the contribution of every amount (line index and text, no page). With
/// `debug`, writes the extraction trace to `debug_path` (throws erro when it cannot be created) and
/// prints where it went.
resultado_extracao extrair_fornecedores(const std::vector<std::string>& linhas, bool debug = false,
                                        const std::string& debug_path = "debug_tipo2.txt");

/// The same extraction fed one line at a time (`extrair_fornecedores` over every line given,
/// in order); the trace file, with `debug`, is created at once.
std::unique_ptr<extrator_linhas::extrator> novo_extrator(
    bool debug = false, const std::string& debug_path = "debug_tipo2.txt");

}  // namespace velmora::extrator_tipo2
