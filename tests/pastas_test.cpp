/*
 * Checks how the program prepares a folder, finds the user's documents folder and picks the folder
 * it works in, against real files and real environment variables. Tests that touch the disk first
 * create a pasta_temporaria and then use relative paths or current_path(), so that object has to
 * come before any path is formed. Changes to HOME and XDG_CONFIG_HOME go through a scope guard
 * that puts the earlier value back, which keeps one test's environment from reaching the next.
 */
#include "base/pastas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "apoio.h"
#include "base/erro.h"

namespace velmora::pastas {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(pastas, nomes_das_pastas_de_trabalho) {
    EXPECT_EQ(RESULTADOS, "resultados");
    EXPECT_EQ(ENTRADA, "entrada");
}

TEST(pastas, garantir_cria_a_pasta_ausente_e_aceita_a_existente) {
    teste::pasta_temporaria tmp;
    garantir("resultados");
    EXPECT_TRUE(std::filesystem::is_directory("resultados"));
    // The file acts as a marker: had the second garantir removed and remade the folder, a.txt
    // would be gone.
    teste::gravar_arquivo("resultados/a.txt", "fica");
    garantir("resultados");
    EXPECT_EQ(teste::ler_arquivo("resultados/a.txt"), "fica");
}

TEST(pastas, garantir_falha_nomeando_a_pasta) {
    teste::pasta_temporaria tmp;
    // A regular file holds the name, so the folder cannot be made. Reading it back afterwards
    // shows that the failed call did not replace it.
    teste::gravar_arquivo("resultados", "um arquivo no lugar da pasta");
    EXPECT_THAT([] { garantir("resultados"); },
                ThrowsMessage<erro>(HasSubstr("Não foi possível criar a pasta 'resultados': já "
                                              "existe um arquivo com esse nome")));
    EXPECT_EQ(teste::ler_arquivo("resultados"), "um arquivo no lugar da pasta");
    // One level only: a missing parent is not made.
    EXPECT_THAT([] { garantir("falta/resultados"); },
                ThrowsMessage<erro>(HasSubstr("'falta/resultados': arquivo ou pasta inexistente")));
    EXPECT_FALSE(std::filesystem::exists("falta"));
}

// Sets an environment variable for one scope (unset when `valor` is null), then restores it.
class variavel_de_ambiente {
public:
    // The object keeps the pointer to the name, so the name must outlive it; string literals do.
    // The value may be a temporary, because setenv copies it.
    variavel_de_ambiente(const char* nome, const char* valor) : m_nome(nome) {
        // The old value is copied into a string before the change, since the pointer from getenv
        // may stop being valid once the environment is modified.
        if (const char* antes = std::getenv(nome)) m_antes = antes;
        if (valor)
            ::setenv(nome, valor, 1);
        else
            ::unsetenv(nome);
    }
    // A variable that was absent is unset again rather than left empty. Two guards on one variable
    // unwind correctly because locals are destroyed in reverse order of construction.
    ~variavel_de_ambiente() {
        if (m_antes)
            ::setenv(m_nome, m_antes->c_str(), 1);
        else
            ::unsetenv(m_nome);
    }

private:
    const char* m_nome;
    std::optional<std::string> m_antes;
};

TEST(pastas, pasta_nos_documentos_segue_o_desktop) {
    teste::pasta_temporaria tmp;
    const std::filesystem::path casa = std::filesystem::current_path() / "casa";
    std::filesystem::create_directories(casa / ".config");
    const variavel_de_ambiente home("HOME", casa.c_str());
    const variavel_de_ambiente config("XDG_CONFIG_HOME", nullptr);
    const struct {
        const char* nome;
        const char* user_dirs;  // null: no file
        std::filesystem::path esperado;
    } casos[] = {
        {"sem user-dirs.dirs", nullptr, casa / "Documentos/Velmora"},
        {"relativa a $HOME", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", casa / "Documents/Velmora"},
        {"acentos e espaços", "# c\nXDG_DOCUMENTS_DIR=\"$HOME/Meus Documentos Ã\"\n",
         casa / "Meus Documentos Ã/Velmora"},
        {"absoluta", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs/Velmora"},
        {"a própria casa quer dizer nenhuma", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n",
         casa / "Documentos/Velmora"},
        {"malformada", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", casa / "Documentos/Velmora"},
        {"comentada", "#XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", casa / "Documentos/Velmora"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Clears the previous row's file, so the null row really runs without one. Removing a file
        // that does not exist is not an error.
        std::filesystem::remove(casa / ".config/user-dirs.dirs");
        if (c.user_dirs) teste::gravar_arquivo(casa / ".config/user-dirs.dirs", c.user_dirs);
        EXPECT_EQ(pasta_nos_documentos(), c.esperado);
    }
    // XDG_CONFIG_HOME moves the file.
    teste::gravar_arquivo("outra/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/D\"\n");
    // The last table row leaves a commented-out entry in casa/.config, which yields Documentos, so
    // D can come only from the file in outra.
    const variavel_de_ambiente outra("XDG_CONFIG_HOME",
                                     (std::filesystem::current_path() / "outra").c_str());
    EXPECT_EQ(pasta_nos_documentos(), casa / "D/Velmora");
}

TEST(pastas, pasta_de_trabalho_e_a_do_programa_se_gravavel_senao_os_documentos) {
    teste::pasta_temporaria tmp;
    const std::filesystem::path raiz = std::filesystem::current_path();
    const variavel_de_ambiente home("HOME", (raiz / "casa").c_str());
    const variavel_de_ambiente config("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories("programa");
    const pasta_de_trabalho propria = escolher_pasta_de_trabalho(raiz / "programa");
    EXPECT_EQ(propria.caminho, raiz / "programa");
    EXPECT_FALSE(propria.nos_documentos);
    // The distance from the folder's iterator to a default-constructed one, which is the end, is
    // the number of entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("programa"),
                            std::filesystem::directory_iterator()),
              0);  // the probe leaves nothing behind
    // Root can write whatever the permission bits say, so the read-only case depends on running as
    // an ordinary user.
    teste::como_usuario_comum([&] {
        std::filesystem::create_directories("instalado");
        // Read and execute without write: the folder can still be listed and entered, but no file
        // can be created in it.
        std::filesystem::permissions(
            "instalado", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const pasta_de_trabalho p = escolher_pasta_de_trabalho(raiz / "instalado");
        EXPECT_EQ(p.caminho, raiz / "casa/Documentos/Velmora");
        EXPECT_TRUE(p.nos_documentos);
        // Nothing in this test creates casa, so the whole chain down to Velmora exists only if the
        // choice made it.
        EXPECT_TRUE(std::filesystem::is_directory(p.caminho));
        // Without a home folder there is nowhere to go: said in Portuguese.
        const variavel_de_ambiente sem_casa("HOME", nullptr);
        EXPECT_THAT([&] { escolher_pasta_de_trabalho(raiz / "instalado"); },
                    ThrowsMessage<erro>(HasSubstr("pasta de documentos")));
        std::filesystem::permissions("instalado", std::filesystem::perms::owner_all);
    });
}

}  // namespace
}  // namespace velmora::pastas
