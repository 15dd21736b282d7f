#pragma once

// Expense spreadsheets: one expense per row, with creditor, tax id, nature and amount.

#include <string>

#include "base/modelo.h"

namespace velmora::extrator_excel {

/// One record per (tax id, name, service) with the rounded sum and the contribution of every
/// amount (its sheet row and the row's cells); empty totals and set.
/// Throws erro for missing columns, a non-text header, an amount that does not convert
/// and an unreadable file.
resultado_extracao extrair_fornecedores(const std::string& excel_path);

}  // namespace velmora::extrator_excel
