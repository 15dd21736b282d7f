#pragma once

// Reviewing a run's result workbooks without a window: the records left to review, the
// best canonical services for each service text, applying the user's choices and writing
// the workbooks again. Records whose service texts share a comparison form are decided
// once, for all of them.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/modelo.h"
#include "resultado/procedencia.h"

namespace velmora::revisao {

/// How many canonical services are proposed for one service text.
inline constexpr std::size_t N_CANDIDATOS = 5;

/// One result workbook read back for review.
struct planilha {
    std::string caminho;  ///< the result workbook, "resultados/{nome}"
    std::string entrada;  ///< the input it was made from; the workbook itself when unknown
    tabela irrf;          ///< the sheet "IRRF"
    tabela conferencia;   ///< the sheet "Conferência"
    resultado::procedencia origem;            ///< the sheet "Informações", read back
    std::vector<contribuicao> contribuicoes;  ///< the sheet "Origem", read back
    std::vector<fora_do_calculo> fora;        ///< the sheet "Fora do cálculo", read back
};

/// The sheets "IRRF" and "Conferência" of the result workbook at `caminho`, with the
/// provenance of "Informações" and the contributions of "Origem" (none when the workbook
/// lacks those sheets). Throws erro, naming the file, when it cannot be read or lacks
/// "IRRF" or "Conferência".
planilha ler(const std::string& caminho, const std::string& entrada = {});

/// The number of records to review in the result workbook at `caminho` (its sheet "IRRF"
/// only). Throws erro, naming the file, as ler.
std::size_t contar(const std::string& caminho);

/// Whether row `linha` of an IRRF table is to review: no canonical service, or REVISAO "S".
bool a_revisar(const tabela& irrf, std::size_t linha);

/// One record to review: a workbook (its index in the list given) and its IRRF row.
struct pendencia {
    std::size_t planilha = 0;
    std::size_t linha = 0;
    bool operator==(const pendencia&) const = default;
};

/// The records to review whose service texts share one comparison form.
struct grupo {
    std::string forma;    ///< the comparison form, the key of a choice
    std::string servico;  ///< the service text of its first record, as found
    std::vector<pendencia> registros;
};

/// The records to review over `planilhas` in order, grouped by the comparison form of their
/// service text; groups in order of their first record.
std::vector<grupo> agrupar(const std::vector<planilha>& planilhas);

/// A canonical service proposed for a service text, with the matching score of the pair.
struct candidato {
    std::string servico;
    double similaridade = 0.0;
    bool operator==(const candidato&) const = default;
};

/// The `n` canonical services of the rate table that score best against `servico`, as
/// matching scores them (comparison forms, the matching scorer), best first and on equal
/// scores the earlier row first. Throws erro when the table lacks the column "SERVIÇO".
std::vector<candidato> candidatos(std::string_view servico, const tabela& percentuais,
                                  std::size_t n = N_CANDIDATOS);

/// Every canonical service of the rate table, in its order (rows without text left out).
std::vector<std::string> servicos(const tabela& percentuais);

/// The choices of a review: comparison form → canonical service chosen. A form without a
/// choice is kept as it is.
using escolhas = std::map<std::string, std::string>;

/// Fills every row to review of `irrf` whose service text has the form of a choice with
/// the chosen service as matching would (correspondencias::atribuir), REVISAO "N" and
/// OBSERVACAO "Revisado em {DD/MM/AAAA}" of `dia`; a row of a supplier without a CNPJ keeps
/// its note "Empresa sem CNPJ", and a row read by OCR its OCR mark (marcas_ocr). Returns the number
/// of rows changed. Throws erro as matching does, and when a chosen service is not in the rate
/// table.
std::size_t aplicar(tabela& irrf, const tabela& percentuais, const escolhas& e, data_hora dia);

/// Writes the result workbook `p` again from its tables, atomically, through the writer of
/// the processing run (fills, formats, "Resumo" and the PDF summary beside it follow the new
/// table; "Informações" keeps the run's provenance and adds "Revisado em" with the local date
/// and time; "Origem" keeps its contributions); returns its path. Throws erro when it lies
/// outside "resultados" or cannot be written.
std::string reescrever(const planilha& p);

/// What applying a review did.
struct aplicacao {
    std::vector<std::string> reescritas;  ///< the workbooks written again, in order
    std::size_t registros = 0;            ///< the rows changed over all of them
    std::string danificado;  ///< where a damaged correspondences workbook was kept, if any
};

/// The whole "Aplicar": applies the choices to every workbook, writes again those that
/// changed and saves each choice to the correspondences workbook `caminho_correspondencias` (with
/// the service text of the group's first record), so that later runs apply it. Throws erro
/// at the first failure; workbooks already written stay written.
aplicacao aplicar_e_gravar(std::vector<planilha>& planilhas, const tabela& percentuais,
                           const escolhas& e, data_hora dia,
                           const std::string& caminho_correspondencias);

}  // namespace velmora::revisao
