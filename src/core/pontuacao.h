#pragma once

// The two token ratios of service matching, computed bit for bit as RapidFuzz does.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::pontuacao {

/// Length of the longest common subsequence of a and b (code points).
std::size_t lcs(std::u32string_view a, std::u32string_view b);

/// Indel similarity ratio in [0, 100] of two texts taken as they are.
double ratio(std::u32string_view a, std::u32string_view b);

/// Token sort ratio of two texts (no preprocessing).
double token_sort_ratio(std::u32string_view s1, std::u32string_view s2);
/// Token set ratio of two texts (no preprocessing).
double token_set_ratio(std::u32string_view s1, std::u32string_view s2);

/// UTF-8 conveniences.
double token_sort_ratio(std::string_view s1, std::string_view s2);
double token_set_ratio(std::string_view s1, std::string_view s2);

}  // namespace velmora::pontuacao
