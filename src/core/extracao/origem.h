#pragma once

// The sheet "Origem": every amount of a result traced to the report line (or spreadsheet
// row) it was read from.

#include <set>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::origem {

/// Name of the sheet.
inline const std::string ABA_ORIGEM = "Origem";
/// The SERVIÇO of a printed total's rows.
inline const std::string TOTAL_IMPRESSO = "TOTAL IMPRESSO";
/// Code points of a line's text shown in TEXTO, and the widest TEXTO column.
inline constexpr std::size_t CORTE_TEXTO = 250;
inline constexpr double LARGURA_MAXIMA_TEXTO = 80.0;

/// Its columns beside the records table's EMPRESA, CNPJ, SERVIÇO and VALOR.
inline const std::string COL_PAGINA = "PÁGINA";
inline const std::string COL_DATA = "DATA";
inline const std::string COL_LINHA = "LINHA";
inline const std::string COL_TEXTO = "TEXTO";

/// Column names of the sheet, in order.
const std::vector<std::string>& colunas_origem();

/// The sheet: columns EMPRESA, CNPJ, SERVIÇO, PÁGINA, DATA, LINHA, TEXTO, VALOR; the contributions
/// of each record in order of the records' first amount (each record's in the order read),
/// then those of the printed totals, with "TOTAL IMPRESSO" as SERVIÇO. A CNPJ found in
/// `empresas_sem_cnpj` is written empty; PÁGINA is empty where the input has no pages; TEXTO
/// is cut to 250 code points; DATA, the payment date, is a date cell shown "DD/MM/AAAA" (empty
/// when the amount has none); VALOR is "#,##0.00"; widths by the rule, TEXTO at most 80.
xlsx::aba aba_origem(std::vector<contribuicao> contribuicoes,
                     const std::set<std::string>& empresas_sem_cnpj);

/// The sheet of what is out of the calculation.
inline const std::string ABA_FORA = "Fora do cálculo";
inline const std::string COL_MOTIVO = "MOTIVO";

/// Column names of "Fora do cálculo", in order: PÁGINA, LINHA, DATA, TEXTO, VALOR, MOTIVO.
const std::vector<std::string>& colunas_fora();

/// The text of a reason in column MOTIVO: "sem credor identificado", "pessoa física (CPF)",
/// "total sem credor", "linha sem credor", "linha sem valor".
const std::string& texto_do_motivo(motivo_fora m);

/// The sheet "Fora do cálculo": one row per amount out of the calculation, in the order read;
/// PÁGINA and DATA empty where there are none, TEXTO cut as on "Origem", VALOR "#,##0.00"
/// (empty for a row without an amount), ready to print.
xlsx::aba aba_fora(const std::vector<fora_do_calculo>& fora);

/// The entries a sheet "Fora do cálculo" holds, read back in its order; a row whose MOTIVO is
/// none of the reasons is passed over.
std::vector<fora_do_calculo> fora_de(const tabela& aba);

/// The contributions a sheet "Origem" holds, read back in its order (a row whose SERVIÇO is
/// "TOTAL IMPRESSO" is a printed total's); what aba_origem writes from them is that sheet
/// again. Rows without a VALOR are passed over; a missing column reads as empty.
std::vector<contribuicao> contribuicoes_de(const tabela& aba);

}  // namespace velmora::origem
