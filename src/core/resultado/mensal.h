#pragma once

// What is withheld per month and DARF code: each payment's IRRF (its amount at its record's
// rate, rounded to cents, as it is withheld), summed by the month of its payment date (the
// competência) and by (DARF code, rate); the sheet "Mensal" that shows it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::mensal {

inline const std::string ABA_MENSAL = "Mensal";
/// The competência of the amounts that have no payment date.
inline const std::string SEM_DATA = "SEM DATA";
inline const std::string TOTAL = "TOTAL";
inline const std::string DIFERENCA_ARREDONDAMENTO = "Diferença de arredondamento";
inline const std::string TITULO_GRAFICO = "IRRF por competência";

/// Column names of "Mensal", in order.
inline const std::vector<std::string>& colunas() {
    static const std::vector<std::string> c{"COMPETÊNCIA", "CÓDIGO DARF", "PERCENTUAL",
                                            "PAGAMENTOS",  "BASE",        "IRRF"};
    return c;
}

/// The payments of one month under one (DARF code, rate), or those without a canonical service.
struct grupo {
    std::optional<std::int64_t> codigo;  ///< missing when the code did not convert
    std::optional<double> percentual;    ///< missing when the rate table gives none
    bool sem_correspondencia = false;    ///< records without a canonical service: no IRRF
    std::size_t pagamentos = 0;
    double base = 0.0;
    double irrf = 0.0;  ///< the payments' IRRF; 0 without a rate
    bool operator==(const grupo&) const = default;
};

/// One month, "AAAA-MM", or SEM_DATA.
struct mes {
    std::string competencia;
    std::optional<data_hora> vencimento;  ///< the DARF's due date; none for SEM_DATA
    std::vector<grupo> grupos;            ///< by code, rate (missing last), unmatched last
    std::size_t pagamentos = 0;
    double base = 0.0;
    double irrf = 0.0;
    bool operator==(const mes&) const = default;
};

/// The monthly summary of one result.
struct resumo {
    std::vector<mes> meses;  ///< ascending, SEM_DATA last
    std::size_t pagamentos = 0;
    double base = 0.0;            ///< every payment: the records' base, as "Resumo" totals it
    double irrf = 0.0;            ///< the payments' IRRF
    double irrf_registros = 0.0;  ///< the records' IRRF, as "Resumo" totals it
    std::size_t sem_data = 0;     ///< payments without a date
    /// The payments' IRRF less the records': cents that rounding each payment moves.
    double diferenca() const;
};

/// Sums the payments (contributions that are no printed total) of `contribuicoes` by month
/// and by the DARF code and rate of their record in `casada` (the matched table, found by
/// EMPRESA, CNPJ and SERVIÇO). Amounts are summed unrounded and rounded once per group, month
/// and total. A payment whose record is missing or has no canonical service counts as
/// without correspondence.
resumo resumir(const tabela& casada, const std::vector<contribuicao>& contribuicoes);

/// The sheet "Mensal": a row per group, "Total AAAA-MM" (bold) after each month's, "TOTAL"
/// (bold), "Diferença de arredondamento" when the payments' IRRF differs from the records';
/// ready to print, with a chart of IRRF per month when some month has IRRF above zero.
xlsx::aba aba_mensal(const resumo& r);

}  // namespace velmora::mensal
