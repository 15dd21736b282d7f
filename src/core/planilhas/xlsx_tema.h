#pragma once

// The part xl/theme/theme1.xml of a workbook: the standard Office theme, whose fonts and
// colours the styles name ("Calibri", theme colour 1).

#include <string_view>

namespace velmora::xlsx {

/// The theme's XML, as every spreadsheet program expects it.
extern const std::string_view TEMA;

}  // namespace velmora::xlsx
