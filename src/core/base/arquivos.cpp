#include "base/arquivos.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/texto.h"

namespace velmora::arquivos {

namespace {

const char* const NAO_COMUM = "não é um arquivo comum";

std::string motivo_errno(int e) {
    return motivo_sistema(std::error_code(e, std::generic_category()));
}

#ifndef _WIN32
/// The reason a file of this mode is no input file; empty for a regular file.
std::string motivo_modo(mode_t modo) {
    if (S_ISREG(modo)) return {};
    if (S_ISDIR(modo)) return motivo_errno(EISDIR);
    return NAO_COMUM;
}
#endif

[[noreturn]] void falhar(const std::string& caminho, const std::string& prefixo,
                         const std::string& motivo) {
    throw erro(prefixo + " '" + texto::seguro(caminho) + "': " + motivo + ".");
}

}  // namespace

std::string impedimento(const std::string& caminho) {
    if (caminho.empty()) return motivo_errno(ENOENT);
#ifdef _WIN32
    // Windows has no FIFOs on disk; its devices ("NUL", "CON") are no regular files.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(caminhos::de_utf8(caminho), ec);
    if (ec) return motivo_sistema(ec);
    if (fs::is_regular_file(st)) return {};
    if (fs::is_directory(st)) return motivo_errno(EISDIR);
    if (!fs::exists(st)) return motivo_errno(ENOENT);
    return NAO_COMUM;
#else
    struct stat st {};
    // stat follows links and never opens: a FIFO cannot block it.
    if (::stat(caminho.c_str(), &st) != 0) return motivo_errno(errno);
    return motivo_modo(st.st_mode);
#endif
}

void exigir_comum(const std::string& caminho, const std::string& prefixo) {
    const std::string motivo = impedimento(caminho);
    if (!motivo.empty()) falhar(caminho, prefixo, motivo);
}

arquivo abrir_leitura(const std::string& caminho, const std::string& prefixo) {
    exigir_comum(caminho, prefixo);
#ifdef _WIN32
    std::FILE* aberto = caminhos::abrir(caminho, "rb");
    if (!aberto) falhar(caminho, prefixo, motivo_errno(errno));
    return arquivo(aberto);
#else
    // NOTE: the file may be swapped for a FIFO between the look above and the open: opened
    // non-blocking, a FIFO without a writer does not hold the open, and fstat on what was
    // opened has the last word.
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) falhar(caminho, prefixo, motivo_errno(errno));
    struct stat st {};
    std::string motivo = ::fstat(fd, &st) != 0 ? motivo_errno(errno) : motivo_modo(st.st_mode);
    if (motivo.empty()) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            motivo = motivo_errno(errno);
    }
    std::FILE* f = motivo.empty() ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (motivo.empty()) motivo = motivo_errno(errno);
        ::close(fd);
        falhar(caminho, prefixo, motivo);
    }
    return arquivo(f);
#endif
}

}  // namespace velmora::arquivos
