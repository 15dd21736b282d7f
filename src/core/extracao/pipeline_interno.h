#pragma once

// The seam of the document pipeline that its tests call directly. Not part of the module's
// contract.

#include <string>

#include "base/pastas.h"

namespace velmora::pipeline {

/// "{pasta}/{stem}.xlsx"; creates `pasta` when missing (throws erro when it cannot).
std::string _output_path(const std::string& pdf_path,
                         const std::string& pasta = pastas::RESULTADOS);

}  // namespace velmora::pipeline
