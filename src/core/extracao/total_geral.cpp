#include "extracao/total_geral.h"

#include "base/re.h"

namespace velmora::total_geral {

namespace {

// "TOTAL GERAL DE PAGAMENTOS ....... R$ 12.345,67": what lies between the label and the
// amount (dots, blanks, "R$") is group 1; the amount, possessive and bounded as every amount
// pattern here, group 2.
const re::padrao RE_TOTAL_GERAL(
    "TOTAL\\s+GERAL\\s+D(?:E|OS)\\s+PAGAMENTOS([^\\d\\-]{0,200}?)"
    "(-?(?:\\d{1,3}+(?:\\.\\d{3}){1,133}+|\\d{1,400}+),\\d{2})\\b",
    re::opcao::ignorar_caixa);

}  // namespace

std::optional<leitura> ler(std::string_view linha) {
    const auto m = RE_TOTAL_GERAL.procurar(linha);
    if (!m) return std::nullopt;
    return leitura{m->grupo(2), m->grupo(1).find("R$") != std::string_view::npos};
}

}  // namespace velmora::total_geral
