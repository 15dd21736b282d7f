#pragma once

// The events R-4020 (payments to legal entities, with the IR withheld): the declarable
// payments grouped by month and beneficiary CNPJ into events, by natureza do rendimento
// within an event and by payment date within a natureza; their ids; their XML.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reinf/contribuinte.h"
#include "reinf/pagamentos.h"

namespace velmora::r4020 {

/// The namespace of the event, leiaute 2.1.2.
inline const std::string NAMESPACE =
    "http://www.reinf.esocial.gov.br/schemas/evt4020PagtoBeneficiarioPJ/v2_01_02";
/// The root of the event's document.
inline const std::string ELEMENTO_RAIZ = "Reinf";
/// The element the event's id and its signature's reference point at.
inline const std::string ELEMENTO_EVENTO = "evtRetPJ";
inline const std::string ATRIBUTO_ID = "id";

/// Why the amounts of a day are not declared although each of them could be.
inline const std::string MOTIVO_DIA_NAO_POSITIVO =
    "Os valores do dia para o fornecedor e a natureza somam zero ou menos (estornos)";
inline const std::string MOTIVO_VALOR_EXCESSIVO =
    "Os valores do dia passam do maior valor que a EFD-Reinf aceita";
inline const std::string MOTIVO_IR_NEGATIVO =
    "O IR do dia para o fornecedor e a natureza é negativo";

/// One payment date of one natureza: what the day's amounts add up to, rounded once, and the
/// sum of their IRRF as withheld (each amount's IRRF rounded to cents).
struct dia {
    data_hora data;
    double bruto = 0.0;
    double ir = 0.0;
    std::vector<std::string> codigos_darf;  ///< the DARF codes of its amounts, in order
};

/// One natureza do rendimento of an event, its days in order.
struct natureza {
    std::string codigo;  ///< five digits
    std::vector<dia> dias;
};

/// One event: one month and one beneficiary.
struct evento {
    std::string id;                   ///< 36 characters
    std::string competencia;          ///< "AAAA-MM"
    std::string cnpj;                 ///< 14 digits
    std::string fornecedor;           ///< the first name the beneficiary has in the payments
    std::vector<natureza> naturezas;  ///< by code

    double bruto() const;  ///< the sum of its days' amounts
    double ir() const;     ///< the sum of its days' IR
};

/// The events made from some payments, and the payments left out with their reasons.
struct montagem {
    std::vector<evento> eventos;                        ///< by competência, then CNPJ
    std::vector<pagamentos::pagamento> nao_declarados;  ///< in the order given
};

/// The time that goes into the events' ids, "AAAAMMDDHHMMSS".
using relogio = std::function<std::string()>;
/// The local time now, "AAAAMMDDHHMMSS".
std::string agora_local();

/// The events of `ps`: each declarable payment goes to the event of its month and CNPJ, to
/// its natureza and its day there; a day whose amounts do not add up to an amount the
/// schema takes (above zero, at most twelve integer digits, its IR not negative) is not
/// declared. Ids take the time of `agora` (the local time when empty) and a sequence from 1
/// in the events' order. Throws erro for more events than a sequence of five digits counts.
montagem montar(std::vector<pagamentos::pagamento> ps, const contribuinte::orgao& o,
                const relogio& agora = {});

/// "ID" + 1 (CNPJ) + the body's inscription padded with zeros on the right to 14 digits + the
/// time + the sequence in five digits.
std::string id_evento(const contribuinte::orgao& o, std::string_view carimbo,
                      std::size_t sequencia);

/// An amount as the event writes it: "1234,56" (rounded to cents, comma, no thousands).
std::string valor_reinf(double v);

/// The event's XML, unsigned, indented.
std::string xml(const evento& e, const contribuinte::orgao& o);

}  // namespace velmora::r4020
