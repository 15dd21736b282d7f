#pragma once

// The result workbook: the matched table on "IRRF", the reconciliation on "Conferência".

#include <cstddef>
#include <set>
#include <string>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::resultado {

/// The two sheets of the result workbook.
inline const std::string ABA_IRRF = "IRRF";
inline const std::string ABA_CONFERENCIA = "Conferência";

/// Light red, light yellow and light green fills.
inline constexpr std::uint32_t VERMELHO = 0xFF9999;
inline constexpr std::uint32_t AMARELO = 0xFFFF99;
inline constexpr std::uint32_t VERDE = 0x99FF99;

/// Blanks synthetic CNPJs, writes "resultados/{stem}_irrf.xlsx" (or `nome_arquivo` in
/// "resultados" when given) and returns its path. Throws erro when it cannot be written;
/// an earlier file of that name is then left as it was.
std::string salvar_resultado(const std::string& input_path, tabela matched, tabela conferencia,
                             const std::set<std::string>& empresas_sem_cnpj,
                             const std::string& nome_arquivo = {});

/// Number formats, the light red band of unmatched rows and the widths of an IRRF sheet.
void formatar_aba_irrf(xlsx::aba& aba, std::size_t n_linhas);
/// Number formats, status fills and widths of a reconciliation sheet.
void formatar_aba_conferencia(xlsx::aba& aba, std::size_t n_linhas);

}  // namespace velmora::resultado
