#pragma once

// Each supplier's annual statement of the income paid and the IR withheld at source: the
// paying body, the supplier, and per month the natureza, the DARF code, the gross amount and
// the IR withheld, as the year's R-4020 events declare them; in PDF, through the same writer
// as the summary.

#include <string>
#include <vector>

#include "reinf/contribuinte.h"
#include "reinf/resumo_reinf.h"

namespace velmora::comprovante {

/// "comprovante-{cnpj}.pdf".
std::string nome_arquivo(const std::string& cnpj);

/// One supplier's year.
struct comprovante {
    std::string ano;                          ///< "AAAA"
    std::string cnpj;                         ///< 14 digits
    std::string fornecedor;                   ///< the name of its latest month
    std::vector<resumo_reinf::linha> linhas;  ///< by competência, then natureza
    double bruto() const;
    double ir() const;
};

/// The statements of the year `ano` from the months' lines (lines of other years left out),
/// one per CNPJ, by CNPJ.
std::vector<comprovante> do_ano(const std::string& ano,
                                const std::vector<resumo_reinf::linha>& linhas);

/// The statement as the bytes of a PDF; `emitido_em` is the day it is made ("DD/MM/AAAA").
/// Throws erro when it cannot be made.
std::string pdf(const comprovante& c, const contribuinte::orgao& o, const std::string& emitido_em);

}  // namespace velmora::comprovante
