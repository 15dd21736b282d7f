#pragma once

// SHA-256 digests of texts and files, for recording exactly which input a result came from.

#include <string>
#include <string_view>

namespace velmora::sha256 {

/// The digest of `dados` as 64 lower-case hexadecimal digits.
std::string de_texto(std::string_view dados);

/// The digest of the file's bytes as 64 lower-case hexadecimal digits. Throws erro when
/// the file cannot be read.
std::string de_arquivo(const std::string& caminho);

}  // namespace velmora::sha256
