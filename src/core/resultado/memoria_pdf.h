#pragma once

// The PDF summary of one result ("memória de cálculo"): what the accounts staff sign a tax
// payment from. The provenance of the input and the rate table, the DARF table with its
// totals, the reconciliation, every record to review and two signature lines, on A4 pages
// numbered "Página X de Y". Its text is real text, so it can be searched and copied.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "base/texto_compartilhado.h"
#include "resultado/mensal.h"
#include "resultado/procedencia.h"
#include "resultado/resumo_darf.h"

namespace velmora::memoria_pdf {

inline const std::string TITULO = "Memória de cálculo do IRRF";

/// A supplier whose extracted total differs from the one the report prints.
struct divergencia {
    std::string empresa;
    std::string cnpj;
    std::optional<double> total_extraido;
    std::optional<double> total_pdf;
    std::optional<double> diferenca;
};

/// A record to review: no canonical service, or one that the rate table flags.
struct revisao {
    // Shared with the cells they come from: a large input may have 100,000 rows to review.
    texto_compartilhado empresa;
    texto_compartilhado servico;
    std::optional<double> valor;
    texto_compartilhado observacao;
};

/// The report's grand total against everything read.
struct conferencia_geral {
    double extraido = 0.0, impresso = 0.0, diferenca = 0.0;
    std::string status;
};

/// A record whose canonical service a person chose: by hand in a review, or by a decision
/// remembered from an earlier one.
struct decidido {
    texto_compartilhado empresa;
    texto_compartilhado servico;
    texto_compartilhado canonico;
    std::optional<double> valor;
    texto_compartilhado observacao;
};

/// Everything the summary shows.
struct memoria_calculo {
    resultado::procedencia origem;
    resumo_darf::resumo resumo;
    mensal::resumo mensal;
    std::size_t ok = 0, divergentes = 0, sem_total = 0;
    std::vector<divergencia> divergencias;
    std::optional<conferencia_geral> total_geral;
    /// Records without a canonical service, flagged "S", of a supplier without a CNPJ or of a
    /// supplier whose total does not agree.
    std::vector<revisao> revisoes;
    std::vector<decidido> decididos;
    std::vector<fora_do_calculo> fora;  ///< what is out of the calculation
};

/// The summary as the bytes of a PDF document. Throws erro when it cannot be made.
std::string gerar(const memoria_calculo& m);

/// Writes `bytes` to `caminho` under a temporary name beside it and moves it into place when
/// complete, so a failure leaves any earlier file intact and no partial file behind. Throws
/// erro naming the file.
void gravar(const std::string& caminho, const std::string& bytes);

}  // namespace velmora::memoria_pdf
