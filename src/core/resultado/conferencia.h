#pragma once

// Reconciliation of extracted sums with the totals that the report prints.

#include <cstddef>
#include <string>

#include "base/modelo.h"

namespace velmora::conferencia {

/// Columns of the reconciliation table after the supplier's COL_EMPRESA and COL_CNPJ.
inline const std::string COL_TOTAL_EXTRAIDO = "TOTAL_EXTRAIDO";
inline const std::string COL_TOTAL_PDF = "TOTAL_PDF";
inline const std::string COL_DIFERENCA = "DIFERENÇA";
inline const std::string COL_STATUS = "STATUS";

/// The statuses: the sums agree within TOLERANCIA, they differ, the report prints no total.
inline const std::string STATUS_OK = "OK";
inline const std::string STATUS_DIVERGENTE = "DIVERGENTE";
inline const std::string STATUS_SEM_TOTAL = "SEM TOTAL NO PDF";

/// Largest difference, inclusive, that still counts as agreement.
inline constexpr double TOLERANCIA = 0.01;

/// The reconciliation table (EMPRESA, CNPJ, TOTAL_EXTRAIDO, TOTAL_PDF, DIFERENÇA, STATUS),
/// one row per supplier, ordered by name then CNPJ by code points.
tabela construir_conferencia(const tabela& df, const totais_map& totais_pdf);

/// How many rows of a reconciliation table have each status.
struct contagens {
    std::size_t ok = 0;
    std::size_t divergentes = 0;
    std::size_t sem_total = 0;
    bool operator==(const contagens&) const = default;
};

/// The statuses of a reconciliation table counted; a table without STATUS counts nothing.
contagens contar(const tabela& conferencia);

}  // namespace velmora::conferencia
