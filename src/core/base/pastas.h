#pragma once

// The working folders, and making them. Every path is relative to the working directory,
// which the window makes its own folder, or the user's documents folder when its own folder
// cannot be written to (a program installed by the system).

#include <filesystem>
#include <string>

namespace velmora::pastas {

/// Folder of every output workbook: result, supplier and standalone matching workbooks.
inline const std::string RESULTADOS = "resultados";
/// Default place of the rate table workbook.
inline const std::string ENTRADA = "entrada";

/// Creates the folder `caminho` (one level) when it is missing; throws erro naming it when
/// it cannot, or when a file of that name is in the way.
void garantir(const std::string& caminho);

/// The program's folder inside the user's documents: the documents folder the desktop names
/// (XDG_DOCUMENTS_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config), else
/// "~/Documentos", then "Velmora"; on Windows the user's known Documents folder, then
/// "Velmora". Empty when there is no home folder.
std::filesystem::path pasta_nos_documentos();

/// Where the window works.
struct pasta_de_trabalho {
    std::filesystem::path caminho;
    bool nos_documentos = false;  ///< the program's own folder could not be written to
};

/// `pasta_do_programa` when a file can be made in it; otherwise the folder of
/// pasta_nos_documentos, created when missing. Throws erro naming the documents folder when
/// that cannot be made either.
pasta_de_trabalho escolher_pasta_de_trabalho(const std::filesystem::path& pasta_do_programa);

}  // namespace velmora::pastas
