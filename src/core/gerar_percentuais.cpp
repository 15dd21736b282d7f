/*
 * Calling main does no work and ends in std::logic_error.
 */
#include "gerar_percentuais.h"

#include <stdexcept>

namespace velmora::gerar_percentuais {

void main() { throw std::logic_error("gerar_percentuais: not written yet"); }

}  // namespace velmora::gerar_percentuais
