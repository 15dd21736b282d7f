#pragma once

// The result workbook of one input and the PDF summary beside it: the matched table on "IRRF",
// the reconciliation on "Conferência", the DARF summary, where every amount came from and the
// provenance.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "base/pastas.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/memoria_pdf.h"
#include "resultado/mensal.h"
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

/// The note of a supplier printed without a tax id on "IRRF"; a decision's note stays beside
/// it, after "; ".
inline const std::string OBS_SEM_CNPJ = "Empresa sem CNPJ";

/// Everything a result workbook and its PDF summary are written from.
struct conteudo {
    std::string entrada;       ///< the input's path, as given
    std::string nome_arquivo;  ///< the workbook's name in `pasta`; empty: "{stem}_irrf.xlsx"
    std::string pasta = pastas::RESULTADOS;  ///< the folder it is written into, made when missing
    tabela casada;                           ///< the matched table: sheet "IRRF"
    tabela conferencia;                      ///< the reconciliation table: sheet "Conferência"
    /// The synthetic CNPJs ("SEM-CNPJ-…") of suppliers printed without a tax id: written as
    /// empty cells, their IRRF rows noted "Empresa sem CNPJ".
    std::set<std::string> empresas_sem_cnpj;
    /// Sheet "Informações"; an empty input name becomes the input's file name and an empty
    /// date the current one.
    procedencia origem;
    std::vector<contribuicao> contribuicoes;  ///< sheet "Origem"
    std::vector<fora_do_calculo> fora;        ///< sheet "Fora do cálculo"
};

/// Writes the workbook "{pasta}/{nome}" of `c` with the sheets "IRRF", "Conferência",
/// "Resumo", "Mensal", "Origem", "Fora do cálculo" and "Informações" and returns its path. Throws
/// erro when it cannot be written; an earlier file of that name is then left as it was. Pass `c`
/// moved to let its tables go as each sheet is written.
std::string salvar_resultado(conteudo c);

/// What gravar_resultado wrote.
struct gravacao {
    std::string planilha;        ///< the result workbook, "{pasta}/{nome}"
    std::string resumo;          ///< the PDF summary beside it, "{pasta}/{nome_do_resumo}"
    resumo_darf::resumo totais;  ///< the DARF summary of the table written
    mensal::resumo mensal;       ///< its payments by month
};

/// The whole result of one input: the summary is composed first (what can fail in making it
/// fails before anything is written), then the workbook is written as salvar_resultado
/// writes it, then the PDF summary beside it, both atomically. Throws erro as those do.
gravacao gravar_resultado(conteudo c);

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
/// CNPJ as the workbook: the DARF summary, the DARFs by month, the reconciliation counts and
/// its "DIVERGENTE" rows, and every record without a canonical service or flagged "S" for
/// review.
memoria_pdf::memoria_calculo montar_memoria(const conteudo& c);

/// The local date and time as "DD/MM/AAAA HH:MM:SS".
std::string data_hora_local();

/// The result workbook's name for the input `caminho`: "{stem}_irrf.xlsx", or
/// "{stem}_irrf_{k}.xlsx" (k from 2) when `usados` already holds that name, so that two inputs
/// of one run with the same stem (notas.pdf beside notas.xlsx) never write one workbook.
std::string nome_unico(const std::string& caminho, const std::set<std::string>& usados);

/// Whether `nome` (a file name) is one the writer gives a result workbook: it ends in ".xlsx"
/// and holds "_irrf" ("x_irrf.xlsx", "x_irrf_2.xlsx", a kept "x_irrf_revisado_….xlsx").
bool e_nome_de_resultado(const std::string& nome);

/// The PDF summary's file name beside a result workbook's: "x_irrf.xlsx" gives
/// "x_resumo.pdf", "x_irrf_2.xlsx" gives "x_resumo_2.pdf".
std::string nome_do_resumo(const std::string& nome_planilha);

}  // namespace velmora::resultado
