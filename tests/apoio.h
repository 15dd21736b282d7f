#pragma once

// Test support: scratch working directories and small file helpers.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::teste {

/// A fresh empty directory that becomes the working directory for the object's life;
/// the previous working directory is restored and the directory removed afterwards.
class pasta_temporaria {
public:
    pasta_temporaria();
    ~pasta_temporaria();
    pasta_temporaria(const pasta_temporaria&) = delete;
    pasta_temporaria& operator=(const pasta_temporaria&) = delete;
    const std::filesystem::path& caminho() const { return m_caminho; }

private:
    std::filesystem::path m_caminho;
    std::filesystem::path m_anterior;
};

/// The whole content of a file (empty when it cannot be read).
std::string ler_arquivo(const std::filesystem::path& p);
/// Writes `conteudo` to `p`, creating folders as needed.
void gravar_arquivo(const std::filesystem::path& p, const std::string& conteudo);
/// Path of a committed fixture: tests/fixtures/<nome>.
std::string fixture(const std::string& nome);

/// User and group id of the unprivileged user "nobody".
inline constexpr unsigned NINGUEM = 65534;

/// Runs `verificacao`, which checks with gtest expectations what an ordinary user meets, such
/// as a folder without write permission. As root, who ignores file permissions, it runs in a
/// child process that gives the working directory and everything in it to NINGUEM, then
/// takes that user and group for good; the child's failures are printed as they happen and
/// its exit status fails the test here. Otherwise it runs in this process.
void como_usuario_comum(const std::function<void()>& verificacao);

}  // namespace velmora::teste

namespace velmora::teste {
/// The uncompressed content of entry `nome` of the zip archive at `zip` (throws when absent).
std::string entrada_zip(const std::string& zip, const std::string& nome);
}  // namespace velmora::teste

#include "base/modelo.h"

namespace velmora::teste {
/// The extraction result whose records a records table holds (EMPRESA, CNPJ, SERVIÇO, VALOR).
resultado_extracao como_extracao(const resultado_tabela& t);

/// One amount read, its fields in the order a reader thinks of them.
contribuicao contribuicao_de(bool total_impresso, std::string cnpj, std::string empresa,
                             std::string servico, std::optional<std::size_t> pagina,
                             std::optional<data_hora> data, std::size_t linha, std::string texto,
                             double valor);
}  // namespace velmora::teste
