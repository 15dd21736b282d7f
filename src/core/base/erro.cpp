/*
 * Turns a std::error_code into a short Portuguese phrase that callers can place inside their own
 * messages. The phrase is chosen by errno value; on Windows a system code is first translated to
 * an errno value and sent through the same switch, so both platforms share one set of phrases.
 * Codes of other categories keep their own message.
 */
#include "base/erro.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>

namespace velmora {

#ifdef _WIN32
namespace {

// The errno value of a Windows error code, for the usual ones; 0 for the others.
int errno_de_windows(int codigo) {
    // Several codes may share one errno value, since only the phrase chosen from it matters. 0 is
    // free to mean no match, as errno values for errors are never zero.
    switch (codigo) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return 0;
    }
}

}  // namespace
#endif

std::string motivo_sistema(const std::error_code& ec) {
#ifdef _WIN32
    // The system's own codes on Windows are not errno values.
    if (ec.category() == std::system_category()) {
        // ERROR_SHARING_VIOLATION, for one, becomes EBUSY and reads as "o arquivo está em uso".
        // The second call carries the generic category, so it skips this branch and the recursion
        // stops there. An unmatched code is shown with its Windows number.
        const int e = errno_de_windows(ec.value());
        if (e == 0) return "falha do sistema (código " + std::to_string(ec.value()) + ")";
        return motivo_sistema(std::error_code(e, std::generic_category()));
    }
#endif
    // Numbers of other categories may coincide with errno values while meaning something else, so
    // they must not reach the switch.
    if (ec.category() != std::generic_category() && ec.category() != std::system_category())
        return ec.message();
    switch (ec.value()) {
        case EACCES:
        case EPERM:
            return "sem permissão de acesso";
        case ENOENT:
            return "arquivo ou pasta inexistente";
        case EEXIST:
            return "já existe um arquivo com esse nome";
        case ENOTDIR:
            return "um arquivo está no lugar de uma pasta";
        case EISDIR:
            return "é uma pasta, não um arquivo";
        case EROFS:
            return "o disco é somente leitura";
        case ENOSPC:
            return "não há espaço livre no disco";
#ifdef EDQUOT  // no disk quotas in the Windows C library
        case EDQUOT:
            return "a cota de disco acabou";
#endif
        case ENAMETOOLONG:
            return "nome de arquivo longo demais";
        case ELOOP:
            return "ligações simbólicas em ciclo";
        case EFBIG:
            return "o arquivo passa do tamanho permitido";
        case ENXIO:
        case ENODEV:
            return "o dispositivo não está disponível";
        case EBUSY:
        case ETXTBSY:
            return "o arquivo está em uso";
        case EIO:
            return "erro de leitura ou gravação no disco";
        case EMFILE:
        case ENFILE:
            return "arquivos abertos demais";
        case ENOMEM:
            return "memória insuficiente";
        case EXDEV:
            return "origem e destino estão em discos diferentes";
        // Success is not singled out: a value of 0 lands here too and reads as código 0.
        default:
            return "falha do sistema (código " + std::to_string(ec.value()) + ")";
    }
}

}  // namespace velmora
