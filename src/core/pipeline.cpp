/*
 * Defines executar_extracao, which throws std::logic_error whenever it is called.
 */
#include "pipeline.h"

#include <stdexcept>

namespace velmora::pipeline {

void executar_extracao() { throw std::logic_error("executar_extracao: not written yet"); }

}  // namespace velmora::pipeline
