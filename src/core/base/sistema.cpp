/*
 * Answers questions about the process and its surroundings through Win32 calls on Windows and
 * POSIX calls elsewhere. The functions keep no state and do not depend on each other. Where the
 * system gives no clear answer, a process counts as running and a disk as not full.
 */
#include "base/sistema.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <io.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

#include "base/caminhos.h"

namespace velmora::sistema {

long id_do_processo() {
#ifdef _WIN32
    return static_cast<long>(::GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

bool processo_existe(long pid) {
    // To kill, 0 and negative ids mean process groups or every process, not one process, so they
    // never reach it.
    if (pid <= 0) return true;
#ifdef _WIN32
    const HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // An invalid parameter means no such process; other failures, such as denied access, still
    // count as running.
    if (!h) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    // A handle may still name a process that has ended and not yet been reaped.
    const bool vivo = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return vivo;
#else
    // Signal 0 only checks; EPERM means the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

bool disco_cheio(const std::string& pasta) {
#ifdef _WIN32
    ULARGE_INTEGER livre{};
    const std::wstring p = caminhos::de_utf8(pasta.empty() ? "." : pasta).wstring();
    return ::GetDiskFreeSpaceExW(p.c_str(), &livre, nullptr, nullptr) && livre.QuadPart == 0;
#else
    struct statvfs v {};
    return ::statvfs(pasta.empty() ? "." : pasta.c_str(), &v) == 0 && v.f_bavail == 0;
#endif
}

bool erro_no_terminal() {
#ifdef _WIN32
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

void preparar_console() {
#ifdef _WIN32
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
#endif
}

std::vector<std::string> argumentos(int argc, char** argv) {
#ifdef _WIN32
    int n = 0;
    if (LPWSTR* largos = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
        std::vector<std::string> r;
        for (int i = 0; i < n; ++i) r.push_back(caminhos::utf8(std::filesystem::path(largos[i])));
        ::LocalFree(largos);
        // A differing count falls through to argv.
        if (n == argc) return r;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace velmora::sistema
