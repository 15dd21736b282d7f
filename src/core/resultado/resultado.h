#pragma once

// The result workbook: the matched table on "IRRF", the reconciliation on "Conferência".

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/memoria_pdf.h"
#include "resultado/procedencia.h"
#include "resultado/resumo_darf.h"

namespace velmora::resultado {

/// The two sheets of the result workbook.
inline const std::string ABA_IRRF = "IRRF";
inline const std::string ABA_CONFERENCIA = "Conferência";

/// Light red, light orange, light yellow and light green fills.
inline constexpr std::uint32_t VERMELHO = 0xFF9999;
inline constexpr std::uint32_t LARANJA = 0xFFCC99;
inline constexpr std::uint32_t AMARELO = 0xFFFF99;
inline constexpr std::uint32_t VERDE = 0x99FF99;

inline const std::string ABA_INFORMACOES = "Informações";

/// Blanks synthetic CNPJs, writes "resultados/{stem}_irrf.xlsx" (or `nome_arquivo` in
/// "resultados" when given) with the sheets "IRRF", "Conferência", "Resumo", "Origem" (the
/// contributions) and "Informações" (from `origem`; an empty input name becomes the input's
/// file name and an empty date the current one) and returns its path. Throws erro when it
/// cannot be written; an earlier file of that name is then left as it was.
std::string salvar_resultado(const std::string& input_path, tabela matched, tabela conferencia,
                             const std::set<std::string>& empresas_sem_cnpj,
                             const std::string& nome_arquivo = {}, procedencia origem = {},
                             std::vector<contribuicao> contribuicoes = {});

/// What gravar_resultado wrote.
struct gravacao {
    std::string planilha;        ///< the result workbook, "resultados/{nome}"
    std::string resumo;          ///< the PDF summary beside it, "resultados/{nome_do_resumo}"
    resumo_darf::resumo totais;  ///< the DARF summary of the table written
};

/// The whole result of one input: the summary is composed first (what can fail in making it
/// fails before anything is written), then the workbook is written as salvar_resultado
/// writes it, then the PDF summary beside it, both atomically. Throws erro as those do.
gravacao gravar_resultado(const std::string& input_path, tabela matched, tabela conferencia,
                          const std::set<std::string>& empresas_sem_cnpj,
                          const std::string& nome_arquivo = {}, procedencia origem = {},
                          std::vector<contribuicao> contribuicoes = {});

/// The provenance a sheet "Informações" holds (columns "ITEM", "VALOR"), read back: the
/// facts it names, and every item it does not compute from the table (version, records,
/// IRRF total) as an extra, in its order.
procedencia procedencia_de(const tabela& informacoes);

/// Number formats, the light red band of unmatched rows, the light orange band of rows whose
/// canonical service is flagged for review, the widths and the print setup of an IRRF sheet.
void formatar_aba_irrf(xlsx::aba& aba, std::size_t n_linhas);
/// Number formats, status fills, widths and print setup of a reconciliation sheet.
void formatar_aba_conferencia(xlsx::aba& aba, std::size_t n_linhas);

/// The sheet "Informações": "ITEM" and "VALOR", one row per fact of `origem`, then the
/// program's version, the number of records and the IRRF total, then `origem.extras`.
xlsx::aba aba_informacoes(const procedencia& origem, std::size_t registros, double irrf_total);

/// What the PDF summary of a result shows, with the same treatment of suppliers without a
/// CNPJ as the workbook: the DARF summary, the reconciliation counts and its "DIVERGENTE"
/// rows, and every record without a canonical service or flagged "S" for review.
memoria_pdf::memoria_calculo montar_memoria(const tabela& matched, const tabela& conferencia,
                                            const std::set<std::string>& empresas_sem_cnpj,
                                            procedencia origem);

/// The local date and time as "DD/MM/AAAA HH:MM:SS".
std::string data_hora_local();

/// The PDF summary's file name beside a result workbook's: "x_irrf.xlsx" gives
/// "x_resumo.pdf", "x_irrf_2.xlsx" gives "x_resumo_2.pdf".
std::string nome_do_resumo(const std::string& nome_planilha);

}  // namespace velmora::resultado
