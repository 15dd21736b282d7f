#pragma once

// File names at the edge of the system. Inside the program every path is UTF-8 text; the
// system takes it as it stands on Linux, and as UTF-16 on Windows (where a plain char string
// would be read in the local code page and lose its accents). Only this module converts.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::caminhos {

/// The path named by the UTF-8 text `utf8`.
std::filesystem::path de_utf8(std::string_view utf8);

/// `p` as UTF-8 text (what de_utf8 takes back).
std::string utf8(const std::filesystem::path& p);

/// The file `utf8` opened with fopen's `modo` ("rb", "wbx"...); null with errno set when it
/// cannot be.
std::FILE* abrir(const std::string& utf8, const char* modo);

/// Moves `origem` over `destino` in one step: `destino` is replaced when it exists, and is
/// never seen half-written or missing. The error is empty on success.
std::error_code substituir(const std::string& origem, const std::string& destino) noexcept;

/// A Portuguese reason for a failed substituir: a file held open by another program (a
/// workbook open in Excel, on Windows) is said so, with what to do.
std::string motivo_substituicao(const std::error_code& ec);

/// The folder of the running program; empty when it cannot be found. `argv0` is the last
/// resort, where the system cannot say.
std::filesystem::path pasta_do_executavel(const char* argv0);

}  // namespace velmora::caminhos
