#include "base/pastas.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/sistema.h"
#include "base/texto.h"

namespace velmora::pastas {

void garantir(const std::string& caminho) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = caminhos::de_utf8(caminho);
    if (fs::is_directory(p, ec)) return;
    // NOTE: some standard libraries report an existing entry of any kind as success, so a
    // file in the way is found by looking at what is there, not by the error code.
    if (fs::exists(fs::symlink_status(p, ec)))
        throw erro("Não foi possível criar a pasta '" + caminho +
                   "': já existe um arquivo com esse nome. Renomeie ou remova esse arquivo.");
    ec.clear();
    std::error_code outro;
    if (!fs::create_directory(p, ec) && !fs::is_directory(p, outro))
        throw erro("Não foi possível criar a pasta '" + caminho + "': " + motivo_sistema(ec) + ".");
}

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
std::string variavel(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? std::string(v) : std::string();
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: "$HOME/…" or an absolute path, in double quotes.
fs::path documentos_do_desktop(const fs::path& casa) {
    std::string config = variavel("XDG_CONFIG_HOME");
    const fs::path arquivo =
        (config.empty() ? casa / ".config" : fs::path(config)) / "user-dirs.dirs";
    std::ifstream in(arquivo);
    std::string linha;
    fs::path achado;
    while (std::getline(in, linha)) {
        const std::string l = texto::aparar(linha);
        constexpr std::string_view CHAVE = "XDG_DOCUMENTS_DIR=\"";
        if (!l.starts_with(CHAVE) || l.size() < CHAVE.size() + 1 || l.back() != '"') continue;
        const std::string_view valor =
            std::string_view(l).substr(CHAVE.size(), l.size() - CHAVE.size() - 1);
        if (valor == "$HOME")
            achado = casa;
        else if (valor.starts_with("$HOME/"))
            achado = casa / valor.substr(6);
        else if (valor.starts_with("/"))
            achado = fs::path(valor);
        else
            achado.clear();
    }
    // The desktop's way of saying "no documents folder" is the home folder itself.
    if (!achado.empty() && (achado / "").lexically_normal() == (casa / "").lexically_normal())
        achado.clear();
    return achado;
}

#endif

// Whether a file can be made in `pasta`: tried, not guessed from the permission bits (a
// read-only mount or an access list say no where the bits say yes).
bool gravavel(const fs::path& pasta) {
    const fs::path sonda = pasta / (".velmora-sonda-" + std::to_string(sistema::id_do_processo()));
#ifdef _WIN32
    const HANDLE h = ::CreateFileW(sonda.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
#else
    const int fd = ::open(sonda.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
#endif
    std::error_code ec;
    fs::remove(sonda, ec);
    return true;
}

}  // namespace

fs::path pasta_nos_documentos() {
#ifdef _WIN32
    // The documents folder the user sees as "Documentos", wherever it was moved to.
    PWSTR documentos = nullptr;
    fs::path r;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &documentos)))
        r = fs::path(documentos) / "Velmora";
    ::CoTaskMemFree(documentos);
    return r;
#else
    const std::string casa = variavel("HOME");
    if (casa.empty()) return {};
    fs::path documentos = documentos_do_desktop(casa);
    if (documentos.empty()) documentos = fs::path(casa) / "Documentos";
    return documentos / "Velmora";
#endif
}

pasta_de_trabalho escolher_pasta_de_trabalho(const fs::path& pasta_do_programa) {
    if (!pasta_do_programa.empty() && gravavel(pasta_do_programa)) return {pasta_do_programa};
    const fs::path documentos = pasta_nos_documentos();
    if (documentos.empty())
#ifdef _WIN32
        throw erro("Não foi possível achar a pasta Documentos do usuário.");
#else
        throw erro("Não foi possível achar a pasta de documentos do usuário (HOME não definido).");
#endif
    std::error_code ec;
    fs::create_directories(documentos, ec);
    if (!fs::is_directory(documentos))
        throw erro("Não foi possível criar a pasta '" + texto::seguro(caminhos::utf8(documentos)) +
                   "': " + motivo_sistema(ec) + ".");
    return {documentos, true};
}

}  // namespace velmora::pastas
