#pragma once

// The list of what the declaration leaves out, "nao-declarados.csv": one row per amount, with
// its reasons, for the signer to settle before the events are sent.

#include <string>
#include <vector>

#include "reinf/pagamentos.h"

namespace velmora::nao_declarados {

/// The file's name, beside the events' folders.
inline const std::string ARQUIVO = "nao-declarados.csv";

/// The columns, in order: CNPJ, FORNECEDOR, SERVIÇO, DATA, VALOR, IRRF, MOTIVO.
const std::vector<std::string>& colunas();

/// The file's bytes: UTF-8 with a byte order mark (so that a spreadsheet program reads the
/// accents), ";" between fields, CRLF line ends, the header and then one row per payment in
/// order. DATA is "DD/MM/AAAA", VALOR and IRRF "1234,56" (IRRF empty without a rate); the
/// reasons are joined by "; ". A field holding ";", a quote or a line break is quoted; a text
/// that a spreadsheet would take for a formula ("=", "+", "-", "@" first) is written after a
/// "'".
std::string csv(const std::vector<pagamentos::pagamento>& ps);

}  // namespace velmora::nao_declarados
