#pragma once

// An extractor of a PDF report fed one line at a time, in document order, so that a
// document's lines need not all be held: each line may be dropped once it is given.

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/modelo.h"

namespace velmora::extrator_linhas {

class extrator {
public:
    virtual ~extrator() = default;
    /// The line of index `indice` (from 0, one more than the line given before).
    virtual void ler(std::size_t indice, std::string_view linha) = 0;
    /// What the lines given made; called once, after the last line.
    virtual resultado_extracao concluir() = 0;
};

}  // namespace velmora::extrator_linhas
