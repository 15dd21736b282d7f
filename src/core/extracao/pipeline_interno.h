#pragma once

// The seam of the document pipeline that its tests call directly. Not part of the module's
// contract.

#include <string>

namespace velmora::pipeline {

/// "resultados/{stem}.xlsx"; creates "resultados" when missing (throws erro when it cannot).
std::string _output_path(const std::string& pdf_path);

}  // namespace velmora::pipeline
