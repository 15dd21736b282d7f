/*
 * Carries UTF-8 file names to the file system and back, and opens and replaces files by such
 * names. On Windows a name is widened to UTF-16 before it reaches a system call; elsewhere its
 * bytes are used as they are. Failed system calls are reported through errno, an error code or an
 * empty path. The code from substituir is meant for motivo_substituicao, which needs its category
 * intact to recognise the Windows cases.
 */
#include "base/caminhos.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

#include <cerrno>
#include <cstdlib>

#include "base/erro.h"

namespace velmora::caminhos {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

std::wstring largo(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures and the second fills. The length is passed explicitly, so the
    // view needs no terminator and n counts none: the two bytes of "é" give n = 1.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring r(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), r.data(), n);
    return r;
}

}  // namespace
#endif

fs::path de_utf8(std::string_view utf8) {
    // NOTE: char8_t text is UTF-8 for std::filesystem on every system; on Linux the bytes go
    // through unchanged, whatever they are.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::FILE* abrir(const std::string& utf8, const char* modo) {
#ifdef _WIN32
    // The C library of MinGW knows no "x" (exclusive creation) mode; it is done by hand.
    std::string m(modo);
    const bool exclusivo = m.find('x') != std::string::npos;
    if (exclusivo) {
        // The rest of the mode goes to _wfopen below, so "wbx" becomes "wb". CREATE_NEW fails if
        // the file exists, which is the exclusive part.
        m.erase(m.find('x'), 1);
        const HANDLE h = ::CreateFileW(largo(utf8).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = ::GetLastError();
            // Translated to errno so that callers read the reason as they would after fopen.
            errno = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? EEXIST
                    : e == ERROR_ACCESS_DENIED                          ? EACCES
                    : e == ERROR_PATH_NOT_FOUND                         ? ENOENT
                    : e == ERROR_DISK_FULL                              ? ENOSPC
                                                                        : EIO;
            return nullptr;
        }
        ::CloseHandle(h);
    }
    return ::_wfopen(largo(utf8).c_str(), largo(m).c_str());
#else
    return std::fopen(utf8.c_str(), modo);
#endif
}

std::error_code substituir(const std::string& origem, const std::string& destino) noexcept {
#ifdef _WIN32
    if (::MoveFileExW(largo(origem).c_str(), largo(destino).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
#else
    std::error_code ec;
    // Replaces an existing destination file; across file systems it fails and the reason comes
    // back in ec.
    fs::rename(fs::path(origem), fs::path(destino), ec);
    return ec;
#endif
}

std::string motivo_substituicao(const std::error_code& ec) {
#ifdef _WIN32
    // The numbers below have these meanings only in the system category.
    if (ec.category() == std::system_category()) {
        switch (ec.value()) {
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return "o arquivo está aberto em outro programa (o Excel, por exemplo); feche-o "
                       "e processe de novo";
            case ERROR_ACCESS_DENIED:
                return "o arquivo está aberto em outro programa (o Excel, por exemplo) ou não "
                       "permite gravação; feche-o e processe de novo";
            default:
                break;
        }
    }
#endif
    return "não foi possível substituir o arquivo (" + motivo_sistema(ec) + ")";
}

fs::path pasta_do_executavel(const char* argv0) {
    std::error_code ec;
#ifdef _WIN32
    std::wstring nome(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, nome.data(), static_cast<DWORD>(nome.size()));
        if (n == 0) break;
        // A result as long as the buffer means the name was cut, so the buffer doubles and the
        // call is repeated: 260, 520, 1040.
        if (n < nome.size()) {
            nome.resize(n);
            return fs::path(nome).parent_path();
        }
        nome.resize(nome.size() * 2);
    }
    fs::path exe;
#else
    // The link names the running program whatever argv0 or the current directory say.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
#endif
    if (!argv0 || !*argv0) return {};
    // Needs an existing file and resolves a relative name against the current directory; a failure
    // gives an empty path.
    exe = fs::canonical(de_utf8(argv0), ec);
    if (ec) return {};
    return exe.parent_path();
}

}  // namespace velmora::caminhos
