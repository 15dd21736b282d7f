#pragma once

// The working folders, and making them. Every path is relative to the working directory,
// which the window makes its own folder.

#include <string>

namespace velmora::pastas {

/// Folder of every output workbook: result, supplier and standalone matching workbooks.
inline const std::string RESULTADOS = "resultados";
/// Default place of the rate table workbook.
inline const std::string ENTRADA = "entrada";

/// Creates the folder `caminho` (one level) when it is missing; throws erro naming it when
/// it cannot, or when a file of that name is in the way.
void garantir(const std::string& caminho);

}  // namespace velmora::pastas
