#pragma once

// The seams of the positional report's extractor that its tests and fuzz targets call
// directly. Not part of the module's contract.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::extrator_tipo1 {

/// The description found in a line, or nullopt.
std::optional<std::string> _extrair_descricao(std::string_view linha);

/// The double of an amount text ("1.234,56", "12345,67"): dots deleted, comma read as
/// the decimal point. Throws erro when the text does not read as a number within a
/// double's range.
double _str_para_float(std::string_view valor_str);

}  // namespace velmora::extrator_tipo1
