#pragma once

// Expense spreadsheets: one expense per row, with creditor, tax id, nature and amount.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/modelo.h"

namespace velmora::extrator_excel {

/// One record per (tax id, name, service) with the rounded sum and the contribution of every
/// amount (its sheet row and the row's cells); empty totals and set.
/// Throws erro for missing columns, a non-text header, an amount that does not convert
/// and an unreadable file.
resultado_extracao extrair_fornecedores(const std::string& excel_path);

/// The header (as read) of the first candidate present in the column map (trimmed,
/// upper-cased header -> header as read), or nullopt.
std::optional<std::string> _encontrar_coluna(const std::map<std::string, std::string>& colunas,
                                             const std::vector<std::string>& nomes);

/// The service description of a nature cell ("3.3.90.39 - Outros" gives "Outros").
std::string _limpar_natureza(const celula& texto);

/// Whether a tax id text is a company's: it holds a "/".
bool _is_cnpj(std::string_view valor);

}  // namespace velmora::extrator_excel
