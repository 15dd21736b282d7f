#pragma once

// The DARF summary of a matched table: what is to be paid under each (DARF code, rate),
// what has no canonical service and so no IRRF, and the totals; and the sheet "Resumo"
// that shows it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::resumo_darf {

inline const std::string ABA_RESUMO = "Resumo";
inline const std::string SEM_CORRESPONDENCIA = "SEM CORRESPONDÊNCIA";
inline const std::string TOTAL = "TOTAL";
inline const std::string TITULO_GRAFICO = "IRRF por código DARF";

/// Column names of "Resumo", in order.
inline const std::vector<std::string>& colunas() {
    static const std::vector<std::string> c{"CÓDIGO DARF", "PERCENTUAL", "REGISTROS", "BASE",
                                            "IRRF"};
    return c;
}

/// The records under one (DARF code, rate). Sums are rounded to cents once, at the end.
struct grupo {
    std::optional<std::int64_t> codigo;  ///< missing when the rate table's code did not convert
    std::optional<double> percentual;    ///< missing when the rate table gives none
    std::size_t registros = 0;
    double base = 0.0;  ///< sum of "VALOR"
    double irrf = 0.0;  ///< sum of "IRRF"
    bool operator==(const grupo&) const = default;
};

/// IRRF of one DARF code over all its rates, rounded to cents once.
struct irrf_codigo {
    std::int64_t codigo = 0;
    double irrf = 0.0;
    bool operator==(const irrf_codigo&) const = default;
};

/// The summary of one matched table.
struct resumo {
    std::vector<grupo> grupos;            ///< by code, then rate, ascending; missing ones last
    std::size_t sem_par = 0;              ///< records without a canonical service
    double base_sem_par = 0.0;            ///< their "VALOR", on which no IRRF was computed
    std::size_t registros = 0;            ///< every record
    double base = 0.0;                    ///< "VALOR" of every record
    double irrf = 0.0;                    ///< "IRRF" of every record: the IR total of the run's log
    std::vector<irrf_codigo> por_codigo;  ///< codes whose IRRF is above zero, ascending
};

/// Sums a matched table (columns "SERVICO_CANONICO", "VALOR", "PERCENTUAL", "CODIGO_DARF",
/// "IRRF"; an absent column counts as empty). A row without a canonical service is
/// unmatched. Amounts are summed unrounded, in table order, and rounded once.
resumo resumir(const tabela& matched);

/// The sheet "Resumo": the header, one row per group, "SEM CORRESPONDÊNCIA" when some record
/// has no canonical service, "TOTAL"; formatted, ready to print and with the chart of IRRF
/// by DARF code beside the table when some code has IRRF above zero.
xlsx::aba aba_resumo(const resumo& r);

/// The DARF code of a matched table's CODIGO_DARF cell (a whole number, or a double that is
/// one); nullopt for anything else.
std::optional<std::int64_t> codigo_de(const celula& c);
/// The rate of a PERCENTUAL cell; nullopt when it is no finite number.
std::optional<double> percentual_de(const celula& c);

/// A DARF code as it is written on the payment form: at least four digits ("0561").
std::string codigo_em_texto(std::int64_t codigo);

}  // namespace velmora::resumo_darf
