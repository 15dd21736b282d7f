#pragma once

// Reconciliation of extracted sums with the totals that the report prints.

#include <cstddef>
#include <optional>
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

/// The EMPRESA of the row that holds the report's grand total, the last of its table.
inline const std::string TOTAL_GERAL = "TOTAL GERAL";

/// Appends the row "TOTAL GERAL" (CNPJ empty): TOTAL_EXTRAIDO `extraido` — every payment read,
/// the records' and those out of the calculation — against the printed grand total
/// `impresso`, DIFERENÇA and STATUS as for a supplier.
void acrescentar_total_geral(tabela& conferencia, double extraido, double impresso);

/// The index of the row "TOTAL GERAL", when the table's last row is it.
std::optional<std::size_t> linha_do_total_geral(const tabela& conferencia);

/// How many suppliers of a reconciliation table have each status, and the grand total's.
struct contagens {
    std::size_t ok = 0;
    std::size_t divergentes = 0;
    std::size_t sem_total = 0;
    std::string total_geral;  ///< the STATUS of "TOTAL GERAL"; empty without that row
    bool operator==(const contagens&) const = default;
    /// Some supplier, or the grand total, does not agree.
    bool diverge() const { return divergentes > 0 || total_geral == STATUS_DIVERGENTE; }
};

/// The statuses of a reconciliation table counted, "TOTAL GERAL" apart; a table without
/// STATUS counts nothing.
contagens contar(const tabela& conferencia);

}  // namespace velmora::conferencia
