#pragma once

// Reviewing result workbooks without a window: the records left to review, the best
// canonical services for each service text, applying the user's choices and writing the
// workbooks again. A choice holds for the records of one service text and supplier, or of
// one service text for every supplier when the user says so, or for one record alone when
// its text is a placeholder; the first two are remembered for later runs, and a remembered
// decision can be undone.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/modelo.h"
#include "correspondencia/correspondencias.h"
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
    auto operator<=>(const pendencia&) const = default;
};

/// The records to review of one supplier whose service texts share one comparison form.
struct grupo {
    std::string forma;       ///< the comparison form of the service text
    std::string fornecedor;  ///< correspondencias::chave_fornecedor of the supplier
    std::string empresa;     ///< the supplier's name, as in its first record
    std::string servico;     ///< the service text of its first record, as found
    bool marcador = false;   ///< a placeholder text: decided record by record, never remembered
    std::vector<pendencia> registros;
};

/// The records to review over `planilhas` in order, grouped by the comparison form of their
/// service text and their supplier; groups in order of their first record.
std::vector<grupo> agrupar(const std::vector<planilha>& planilhas);

/// The supplier key (correspondencias::chave_fornecedor) of row `linha` of an IRRF table.
std::string fornecedor_de(const tabela& irrf, std::size_t linha);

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

/// What a choice covers besides the record it was made on.
enum class alcance {
    fornecedor,  ///< the records of its service text and supplier; remembered for that supplier
    todos,       ///< the records of its service text, every supplier's; remembered for all
    registro,    ///< that record alone, in this result; never remembered (a placeholder's)
};

/// One choice: the canonical service, what it covers, and whether the decider checked what
/// the rate table flags on that service.
struct escolha {
    std::string canonico;
    alcance a = alcance::fornecedor;
    bool revisado = false;
    bool operator==(const escolha&) const = default;
};

/// The choices of a review, record by record; a record without one is kept as it is.
using escolhas = std::map<pendencia, escolha>;

/// Fills every row `linha` of `irrf` that `por_linha` holds with the chosen service as
/// matching would (correspondencias::atribuir, so a flagged service stays "S" unless
/// checked), with OBSERVACAO "Revisado em {DD/MM/AAAA}" of `dia`; a supplier without a CNPJ
/// keeps "Empresa sem CNPJ" before it, and a row read by OCR its OCR mark (marcas_ocr).
/// Returns the number of rows changed. Throws erro as matching does, and when a chosen
/// service is not in the rate table.
std::size_t aplicar(tabela& irrf, const tabela& percentuais,
                    const std::map<std::size_t, escolha>& por_linha, data_hora dia);

/// Writes the result workbook `p` again from its tables, atomically, through the writer of
/// the processing run (fills, formats, "Resumo" and the PDF summary beside it follow the new
/// table; "Informações" keeps the run's provenance and adds "Revisado em" with the local date
/// and time; "Origem" keeps its contributions); returns its path. Throws erro when it lies
/// outside "resultados" or cannot be written.
std::string reescrever(const planilha& p);

/// Everything a review asks for.
struct pedido {
    escolhas e;
    /// Remembered decisions to undo: their rows leave the correspondences workbook, and the
    /// records they decided are matched again (or take the decision that holds once they
    /// are gone).
    std::vector<correspondencias::chave> desfeitas;
    data_hora dia;
    std::string decidido_por;  ///< who decided, as the correspondences workbook records it
};

/// When the result workbook at `caminho` was written again by a review: the "Revisado em"
/// item of its "Informações"; empty when it was not, or does not exist, or cannot be read.
std::string revisada_em(const std::string& caminho);

/// Keeps a reviewed result workbook from being replaced: renames it, beside itself, to
/// "{radical}_revisado_{carimbo}.xlsx" (carimbo as "AAAAMMDD-HHMMSS"), and its PDF summary as
/// nome_do_resumo of that name; returns the workbook's new path. Throws erro, naming the
/// file, when it cannot be renamed or the new name is taken.
std::string guardar_revisada(const std::string& caminho, const std::string& carimbo);

/// What applying a review did.
struct aplicacao {
    std::vector<std::string> reescritas;  ///< the workbooks written again, in order
    std::size_t registros = 0;            ///< the rows changed over all of them
    std::size_t registradas = 0;          ///< decisions remembered
    std::size_t desfeitas = 0;            ///< remembered decisions removed
    std::string danificado;  ///< where a damaged correspondences workbook was kept, if any
};

/// The records of `planilhas` that a remembered decision of `r` decided (their note says so)
/// under the key `k`.
std::vector<pendencia> decididos_por(const std::vector<planilha>& planilhas,
                                     const correspondencias::registro& r,
                                     const correspondencias::chave& k);

/// The whole "Aplicar": applies the choices and the undoing to every workbook (every table
/// changed in memory first, so that a refused choice writes nothing), writes again those
/// that changed, then saves to the correspondences workbook `caminho_correspondencias` each
/// choice that covers a supplier or every supplier (with the service text of its record and
/// `p.decidido_por`) and removes the undone ones, so that later runs follow. Throws erro at
/// the first failure; workbooks already written stay written.
aplicacao aplicar_e_gravar(std::vector<planilha>& planilhas, const tabela& percentuais,
                           const pedido& p, const std::string& caminho_correspondencias);

}  // namespace velmora::revisao
