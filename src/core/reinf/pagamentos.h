#pragma once

// The payments of result workbooks, read back for the declaration: every amount of sheet
// "Origem" with its record of sheet "IRRF" (supplier, CNPJ, canonical service, rate, DARF
// code, review flag), its payment date, its IRRF as withheld and the natureza do rendimento
// the rate table gives its canonical service; and, for what cannot be declared, why.

#include <optional>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "resultado/procedencia.h"

namespace velmora::pagamentos {

/// Why an amount is not declared. One amount may have several.
inline const std::string MOTIVO_SEM_CNPJ = "Fornecedor sem CNPJ";
inline const std::string MOTIVO_CNPJ_INVALIDO = "CNPJ com dígitos verificadores inválidos";
inline const std::string MOTIVO_SEM_SERVICO = "Registro sem serviço canônico";
inline const std::string MOTIVO_SEM_RETENCAO = "Serviço do grupo 0000 (sem retenção de IR)";
inline const std::string MOTIVO_FORA_DA_TABELA =
    "Serviço canônico ausente da tabela de percentuais";
inline const std::string MOTIVO_SEM_NATUREZA =
    "Serviço canônico sem natureza do rendimento na tabela de percentuais";
inline const std::string MOTIVO_NATUREZA_INVALIDA =
    "Natureza do rendimento inválida na tabela de percentuais (são cinco dígitos)";
inline const std::string MOTIVO_SEM_PERCENTUAL = "Registro sem percentual de IR";
inline const std::string MOTIVO_REVISAO = "Registro marcado para revisão (REVISAO \"S\")";
inline const std::string MOTIVO_SEM_DATA = "Valor sem data de pagamento";
inline const std::string MOTIVO_DATA_FORA = "Data fora do período aceito pela EFD-Reinf";
inline const std::string MOTIVO_SEM_REGISTRO = "Valor sem registro correspondente na aba IRRF";
inline const std::string MOTIVO_SOMA_DIFERENTE =
    "Os valores da aba Origem não somam o VALOR do registro na aba IRRF";
inline const std::string MOTIVO_SEM_ORIGEM = "Registro sem valores na aba Origem";

/// The years a payment date of the EFD-Reinf may fall in (its schema's pattern 20[1-9]x).
inline constexpr int PRIMEIRO_ANO = 2010;
inline constexpr int ULTIMO_ANO = 2099;

/// One amount paid.
struct pagamento {
    std::string planilha;  ///< the result workbook's file name
    std::string fornecedor;
    std::string cnpj;     ///< as the workbook writes it; empty without one
    std::string servico;  ///< the service text as found
    std::string servico_canonico;
    std::string codigo_darf;           ///< four digits; empty without a canonical service
    std::string natureza;              ///< five digits; empty when there is none
    std::optional<data_hora> data;     ///< the payment date, a whole day
    double valor = 0.0;                ///< as read, unrounded
    std::optional<double> irrf;        ///< the amount × the record's PERCENTUAL, rounded to cents
    std::vector<std::string> motivos;  ///< why it is not declared; empty when it is

    bool declaravel() const { return motivos.empty(); }
    /// The CNPJ's 14 digits; empty when it has no valid one.
    std::string cnpj_digitos() const;
};

/// One result workbook's sheets, as read.
struct planilha_resultado {
    std::string caminho;
    tabela irrf;
    /// The amounts of "Origem"; none in a workbook written before the sheet existed.
    std::optional<std::vector<contribuicao>> origem;
    std::optional<resultado::procedencia> informacoes;
};

/// The sheets "IRRF", "Origem" and "Informações" of the result workbook at `caminho`.
/// Throws erro, naming the file, when it cannot be read, lacks "IRRF" or any column of it
/// the declaration needs.
planilha_resultado ler_planilha(const std::string& caminho);

/// Every amount of the workbook, in the order of "Origem" (printed totals left out), then
/// the records that "Origem" does not account for, each as one undated amount. An amount
/// takes its record as sheet "Mensal" finds it (the same EMPRESA, CNPJ and SERVIÇO) and its
/// IRRF as "Mensal" computes it; the natureza is that of the record's canonical service in
/// `percentuais`, found as the review finds a service. Throws erro when `percentuais` lacks
/// "SERVIÇO" or "NATUREZA DO RENDIMENTO".
std::vector<pagamento> da_planilha(const planilha_resultado& p, const tabela& percentuais);

}  // namespace velmora::pagamentos
