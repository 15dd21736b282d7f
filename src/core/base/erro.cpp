#include "base/erro.h"

#include <cerrno>

namespace velmora {

std::string motivo_sistema(const std::error_code& ec) {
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
        case EDQUOT:
            return "a cota de disco acabou";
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
        default:
            return "falha do sistema (código " + std::to_string(ec.value()) + ")";
    }
}

}  // namespace velmora
