#pragma once

// The result workbook: the matched table on "IRRF", the reconciliation on "Conferência".

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::resultado {

inline const std::string RESULTADOS_PATH = "resultados";

/// Light red, light yellow and light green fills.
inline constexpr std::uint32_t VERMELHO = 0xFF9999;
inline constexpr std::uint32_t AMARELO = 0xFFFF99;
inline constexpr std::uint32_t VERDE = 0x99FF99;

/// Blanks synthetic CNPJs, writes "resultados/{stem}_irrf.xlsx" (or `nome_arquivo` in
/// "resultados" when given) with the sheets "IRRF", "Conferência" and "Origem" (the
/// contributions), and returns its path. Throws erro when it cannot be written; an earlier
/// file of that name is then left as it was.
std::string salvar_resultado(const std::string& input_path, tabela matched, tabela conferencia,
                             const std::set<std::string>& empresas_sem_cnpj,
                             const std::string& nome_arquivo = {},
                             std::vector<contribuicao> contribuicoes = {});

/// Number formats, the light red band of unmatched rows and the widths of an IRRF sheet.
void formatar_aba_irrf(xlsx::aba& aba, std::size_t n_linhas);
/// Number formats, status fills and widths of a reconciliation sheet.
void formatar_aba_conferencia(xlsx::aba& aba, std::size_t n_linhas);

}  // namespace velmora::resultado
