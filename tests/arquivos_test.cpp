/*
 * Checks how the arquivos functions judge a path before its content is read. impedimento answers
 * with the reason a path can't be read, or with empty text when it can; abrir_leitura and
 * exigir_comum put such a reason into the message of the erro they throw. One table of paths goes
 * through both impedimento and abrir_leitura, so the two have to agree case by case. Each test
 * first makes a scratch working directory, because the names it uses are relative.
 */
#include "base/arquivos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "apoio.h"
#include "base/erro.h"

using namespace velmora;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(arquivos, so_arquivos_comuns_sao_lidos) {
    teste::pasta_temporaria tmp;
    teste::gravar_arquivo("comum.pdf", "%PDF");
    fs::create_symlink("comum.pdf", "ligacao.pdf");
    fs::create_directory("pasta.pdf");
    ASSERT_EQ(::mkfifo("fila.pdf", 0600), 0);
    fs::create_symlink("fila.pdf", "ligacao_fila.pdf");
    // Two links that name each other never resolve, so looking up ciclo_a/x.pdf must be told apart
    // from a file that is merely missing.
    fs::create_symlink("ciclo_b", "ciclo_a");
    fs::create_symlink("ciclo_a", "ciclo_b");
    // 300 bytes, past the 255 that common file systems allow for one name.
    const std::string longo(300, 'n');

    struct caso {
        std::string caminho, motivo;
    };
    const caso casos[] = {
        {"comum.pdf", ""},
        {"ligacao.pdf", ""},
        {"fila.pdf", "não é um arquivo comum"},
        {"ligacao_fila.pdf", "não é um arquivo comum"},
        {"/dev/zero", "não é um arquivo comum"},
        {"/dev/urandom", "não é um arquivo comum"},
        {"/dev/null", "não é um arquivo comum"},
        {"pasta.pdf", "é uma pasta, não um arquivo"},
        {"nao_existe.pdf", "arquivo ou pasta inexistente"},
        {"", "arquivo ou pasta inexistente"},
        {"ciclo_a/x.pdf", "ligações simbólicas em ciclo"},
        {longo + ".pdf", "nome de arquivo longo demais"},
        {"comum.pdf/x", "um arquivo está no lugar de uma pasta"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        EXPECT_EQ(arquivos::impedimento(c.caminho), c.motivo);
        // Opening never blocks, whatever the path names: a FIFO without a writer included.
        auto abrir = std::async(std::launch::async, [&] {
            try {
                // A null handle becomes a text of its own, so it can't pass for the empty string
                // that means success.
                return arquivos::abrir_leitura(c.caminho, "Não foi possível abrir o PDF") != nullptr
                           ? std::string()
                           : std::string("nulo");
            } catch (const erro& e) {
                return std::string(e.what());
            }
        });
        ASSERT_EQ(abrir.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const std::string r = abrir.get();
        if (c.motivo.empty()) {
            EXPECT_EQ(r, "");
        } else {
            EXPECT_THAT(r, HasSubstr("Não foi possível abrir o PDF '"));
            EXPECT_THAT(r, HasSubstr("': " + c.motivo + "."));
        }
    }
}

TEST(arquivos, pasta_sem_permissao) {
    teste::pasta_temporaria tmp;
    teste::como_usuario_comum([] {
        fs::create_directory("fechada");
        teste::gravar_arquivo("fechada/x.pdf", "%PDF");
        fs::permissions("fechada", fs::perms::none);
        EXPECT_EQ(arquivos::impedimento("fechada/x.pdf"), "sem permissão de acesso");
        // Gives the owner access again, or the scratch directory could not be emptied and removed.
        fs::permissions("fechada", fs::perms::owner_all);
    });
}

TEST(arquivos, caminho_na_mensagem_vem_seguro) {
    teste::pasta_temporaria tmp;
    try {
        // The line break in the name must come out as a backslash and an n, which keeps the
        // message on one line.
        arquivos::exigir_comum("x\n[00:00:00]  Salvo: y.pdf", "Não foi possível ler a planilha");
        FAIL();
    } catch (const erro& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Não foi possível ler a planilha 'x\\n[00:00:00]  Salvo: y.pdf': arquivo ou "
                  "pasta inexistente.");
    }
}
