#pragma once

// The grand total that both report layouts print once for the whole document. It is the
// document's, never a supplier's: it is compared with everything read, records and the
// amounts out of the calculation together.

#include <optional>
#include <string_view>

namespace velmora::total_geral {

/// The amount text of a grand-total line — "TOTAL GERAL DE PAGAMENTOS ....... R$ 12.345,67",
/// "TOTAL GERAL DOS PAGAMENTOS 3.461.445,62", in any case, with or without "R$", the label
/// anywhere in the line and the first amount after it taken — and whether it printed "R$";
/// nullopt for any other line.
struct leitura {
    std::string_view valor;
    bool com_simbolo = false;
};
std::optional<leitura> ler(std::string_view linha);

}  // namespace velmora::total_geral
