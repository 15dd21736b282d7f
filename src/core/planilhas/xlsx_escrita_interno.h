#pragma once

// What the workbook writer does inside, open to its tests.

#include <cstddef>

namespace velmora::xlsx {

/// `v` as spreadsheet files write a number, into `p` (room for 26 characters); the count
/// written.
std::size_t escrever_numero(char* p, double v);

}  // namespace velmora::xlsx
