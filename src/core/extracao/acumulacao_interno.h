#pragma once

// The balance of an extraction, for tests and fuzz targets: nothing read is left out.

#include <string>
#include <vector>

#include "base/modelo.h"

namespace velmora::acumulacao {

/// The first line of the report `linhas` (of layout `tipo`, 1 or 2) whose amount is not
/// accounted for, described in a sentence; empty when every one is. A payment line — a line
/// that begins with a date and holds an amount, and is no header and no grand total — gives
/// its last amount to exactly one contribution of a record or one payment out of the
/// calculation, both of its index; a supplier's total line ("TOTAL DO FORNECEDOR 1.234,56")
/// gives its amount to exactly one printed-total contribution or one "total sem credor".
std::string balanco(const std::vector<std::string>& linhas, const resultado_extracao& r, int tipo);

}  // namespace velmora::acumulacao
