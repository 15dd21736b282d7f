#pragma once

// Writing a zip archive in one pass: each entry is deflated as its bytes arrive, so a part of
// any size costs a fixed buffer, never a copy of the part. The archive is what a workbook
// (.xlsx) is made of.

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

namespace velmora::zip {

/// The file could not be written; the code is the system's (ENOSPC for a full disk).
struct falha_de_escrita : std::system_error {
    using std::system_error::system_error;
};

/// An archive being written into an open, seekable file, which stays the caller's. Entries
/// are written one at a time: abrir, escrever as often as needed, then the next abrir or
/// concluir. Every method throws falha_de_escrita with the system's error code when the
/// file cannot be written, and std::length_error when the archive passes the 4 GiB a zip
/// without its 64-bit extension can hold.
class escritor {
public:
    /// `nivel` is zlib's deflate level, 1 (fastest) to 9 (smallest).
    escritor(std::FILE* arquivo, int nivel);
    ~escritor();
    escritor(const escritor&) = delete;
    escritor& operator=(const escritor&) = delete;

    /// Starts the entry `nome` (a relative path with '/'), ending the one before.
    void abrir(std::string_view nome);
    /// Adds bytes to the open entry.
    void escrever(std::string_view bytes);
    /// Ends the open entry and writes the archive's directory. Nothing may follow.
    void concluir();

private:
    struct estado;
    std::unique_ptr<estado> m;
};

}  // namespace velmora::zip
