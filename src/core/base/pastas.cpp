#include "base/pastas.h"

#include <filesystem>
#include <system_error>

#include "base/erro.h"

namespace velmora::pastas {

void garantir(const std::string& caminho) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(caminho, ec)) return;
    // NOTE: some standard libraries report an existing entry of any kind as success, so a
    // file in the way is found by looking at what is there, not by the error code.
    if (fs::exists(fs::symlink_status(caminho, ec)))
        throw erro("Não foi possível criar a pasta '" + caminho +
                   "': já existe um arquivo com esse nome. Renomeie ou remova esse arquivo.");
    ec.clear();
    std::error_code outro;
    if (!fs::create_directory(caminho, ec) && !fs::is_directory(caminho, outro))
        throw erro("Não foi possível criar a pasta '" + caminho + "': " + motivo_sistema(ec) + ".");
}

}  // namespace velmora::pastas
