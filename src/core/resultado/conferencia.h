#pragma once

// Reconciliation of extracted sums with the totals that the report prints.

#include "base/modelo.h"

namespace velmora::conferencia {

/// Largest difference, inclusive, that still counts as agreement.
inline constexpr double TOLERANCIA = 0.01;

/// The reconciliation table (EMPRESA, CNPJ, TOTAL_EXTRAIDO, TOTAL_PDF, DIFERENÇA, STATUS),
/// one row per supplier, ordered by name then CNPJ by code points.
tabela construir_conferencia(const tabela& df, const totais_map& totais_pdf);

}  // namespace velmora::conferencia
