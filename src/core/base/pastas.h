#pragma once

// The working folders. Every path is relative to the working directory, which the window
// makes its own folder.

#include <string>

namespace velmora::pastas {

/// Folder of every output workbook: result, supplier and standalone matching workbooks.
inline const std::string RESULTADOS = "resultados";
/// Default place of the rate table workbook.
inline const std::string ENTRADA = "entrada";

}  // namespace velmora::pastas
