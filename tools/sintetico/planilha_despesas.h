#pragma once

// A synthetic expense spreadsheet as the accounting system exports it: one expense per row
// with date, commitment, creditor, tax id, nature and amount, among columns the system
// ignores. Deterministic.

#include <cstdint>
#include <string>

#include "base/modelo.h"

namespace velmora::sintetico {

struct opcoes_despesas {
    int linhas = 40;
    std::uint64_t semente = 2021;
};

/// The sheet as a table: "Data", "Empenho", "Credor", "CPF/CNPJ", "Natureza da despesa",
/// "Histórico", "Valor (R$)". Most amounts are numbers, some are Brazilian-notation texts;
/// some rows are individuals (CPF), which extraction skips.
tabela gerar_despesas(const opcoes_despesas& opcoes = {});

/// Writes the table as a one-sheet workbook at `caminho` ("Despesas").
void gravar_despesas(const std::string& caminho, const opcoes_despesas& opcoes = {});

}  // namespace velmora::sintetico
