#pragma once

// What one competência's events declare, per beneficiary and natureza, kept beside them as
// "resumo.xlsx": for the signer to read without opening the XML, and for the suppliers'
// annual statements, which take every month of the year from there (the events carry
// neither the supplier's name nor the DARF code).

#include <string>
#include <vector>

#include "planilhas/xlsx_escrita.h"
#include "reinf/r4020.h"

namespace velmora::resumo_reinf {

/// The file in each competência's folder, and its sheet.
inline const std::string ARQUIVO = "resumo.xlsx";
inline const std::string ABA = "Resumo";

/// Its columns, in order: COMPETÊNCIA, CNPJ, FORNECEDOR, NATUREZA DO RENDIMENTO, CÓDIGO DARF,
/// VALOR BRUTO, IR RETIDO.
const std::vector<std::string>& colunas();

/// One beneficiary and natureza of one competência.
struct linha {
    std::string competencia;  ///< "AAAA-MM"
    std::string cnpj;         ///< 14 digits
    std::string fornecedor;
    std::string natureza;      ///< five digits
    std::string codigos_darf;  ///< the DARF codes of its payments, ", " between them
    double bruto = 0.0;        ///< the sum of its days' vlrBruto
    double ir = 0.0;           ///< the sum of its days' vlrIR
    bool operator==(const linha&) const = default;
};

/// The lines of `eventos`, in their order (an event's naturezas in order).
std::vector<linha> de_eventos(const std::vector<r4020::evento>& eventos);

/// The sheet: a row per line, the amounts "#,##0.00", ready to print.
xlsx::aba aba(const std::vector<linha>& linhas);

/// The lines of the summary workbook at `caminho`. Throws erro, naming the file, when it
/// cannot be read or lacks a column.
std::vector<linha> ler(const std::string& caminho);

}  // namespace velmora::resumo_reinf
