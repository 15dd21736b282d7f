#pragma once

// The seams of service matching that its tests and fuzz targets call directly. Not part of
// the module's contract.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/modelo.h"

namespace velmora::fuzzy {

/// Glued abbreviations ("P/ALIMENTACAO") expanded; used by normalizar.
std::string _expandir_abreviacoes(std::string_view texto);

using processador = std::function<std::string(std::string_view)>;

/// Mean of the token set and token sort ratios of s1 and s2; 0 when below `score_cutoff`.
/// A `processor` is applied to both texts first.
double _scorer(std::string_view s1, std::string_view s2, const processador& processor = {},
               double score_cutoff = 0.0);

/// A DARF code cell as a whole number (truncated), or nullopt when it reads as no number.
std::optional<std::int64_t> _to_int(const celula& valor);

}  // namespace velmora::fuzzy
