#pragma once

// The two token ratios of service matching, computed bit for bit as RapidFuzz does.
// Texts are compared code point by code point; tokens are split at the white space of
// texto::e_espaco. No preprocessing of any kind happens here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pontuacao {

/// Length of the longest common subsequence of a and b (code points).
std::size_t lcs(std::u32string_view a, std::u32string_view b);

/// Indel similarity ratio in [0, 100] of two texts taken as they are; 100 for two empty texts.
double ratio(std::u32string_view a, std::u32string_view b);

/// Token sort ratio of two texts (no preprocessing).
double token_sort_ratio(std::u32string_view s1, std::u32string_view s2);
/// Token set ratio of two texts (no preprocessing); 0 when either has no tokens.
double token_set_ratio(std::u32string_view s1, std::u32string_view s2);

/// UTF-8 conveniences (invalid bytes count as U+FFFD).
double token_sort_ratio(std::string_view s1, std::string_view s2);
double token_set_ratio(std::string_view s1, std::string_view s2);

/// A text cut into tokens once, to be scored against many others.
struct tokens {
    std::u32string ordenado;                ///< all tokens, sorted, joined by single blanks
    std::vector<std::u32string> distintos;  ///< the distinct tokens, sorted
};

/// The tokens of `s`.
tokens preparar(std::u32string_view s);
/// The tokens of a UTF-8 text.
tokens preparar(std::string_view s);

/// Token sort ratio of two prepared texts.
double token_sort_ratio(const tokens& a, const tokens& b);
/// Token set ratio of two prepared texts.
double token_set_ratio(const tokens& a, const tokens& b);

/// 0.5 × token set ratio + 0.5 × token sort ratio of a and b when it is strictly greater
/// than `piso`, else nullopt. Bounds from lengths skip the costly parts whenever the
/// mean cannot beat `piso`; the value returned is the same double as the full formula.
std::optional<double> media_acima_de(const tokens& a, const tokens& b, double piso);

}  // namespace velmora::pontuacao
