#pragma once

// Opening outside files for reading. Only regular files are read: a FIFO, a terminal or a
// device such as /dev/zero (or a link to one) would block the run or never end it.

#include <cstdio>
#include <memory>
#include <string>

namespace velmora::arquivos {

/// Closes a file opened by abrir_leitura.
struct fecha_arquivo {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using arquivo = std::unique_ptr<std::FILE, fecha_arquivo>;

/// Why `caminho` cannot be read as an input file, in Portuguese ("não é um arquivo comum",
/// "é uma pasta, não um arquivo", "arquivo ou pasta inexistente", "ligações simbólicas em
/// ciclo"...), or empty when it is a regular file once links are followed. Never opens it.
std::string impedimento(const std::string& caminho);

/// Throws erro "{prefixo} '{caminho}': {impedimento}." when `caminho` is not a readable
/// regular file; the path is made safe for a message.
void exigir_comum(const std::string& caminho, const std::string& prefixo);

/// `caminho` opened for binary reading. The open itself never blocks, and what was opened is
/// checked to be a regular file. Throws erro as exigir_comum.
arquivo abrir_leitura(const std::string& caminho, const std::string& prefixo);

}  // namespace velmora::arquivos
