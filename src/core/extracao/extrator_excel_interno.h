#pragma once

// The seams of the expense spreadsheet extractor that its tests call directly. Not part of
// the module's contract.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/modelo.h"

namespace velmora::extrator_excel {

/// The header (as read) of the first candidate present in the column map (trimmed,
/// upper-cased header -> header as read), or nullopt.
std::optional<std::string> _encontrar_coluna(const std::map<std::string, std::string>& colunas,
                                             const std::vector<std::string>& nomes);

/// The service description of a nature cell ("3.3.90.39 - Outros" gives "Outros").
std::string _limpar_natureza(const celula& texto);

/// Whether a tax id text is a company's: it holds a "/".
bool _is_cnpj(std::string_view valor);

}  // namespace velmora::extrator_excel
