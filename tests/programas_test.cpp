// The programs answer --help and --version and do nothing else: the package's manual
// pages are made from those answers, and --version names where the licences are.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apoio.h"
#include "base/versao.h"

using namespace velmora;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(programas, ajuda_e_versao_sem_efeitos) {
    struct caso {
        const char* programa;
        const char* uso;
    };
    const caso CASOS[] = {
        {"processar",
         "Uso: processar --percentuais ARQUIVO [--saida PASTA] [--estrito] ENTRADA...\n"},
        {"gerar_percentuais", "Uso: gerar_percentuais\n"},
        {"extrair", "Uso: extrair\n"},
        {"fuzzy", "Uso: fuzzy [ENTRADA]\n"},
#ifdef VELMORA_COM_JANELA
        {"velmora", "Uso: velmora [ARQUIVO...]\n"},
#endif
#ifdef VELMORA_COM_REINF
        {"reinf", "Uso: reinf [--contribuinte ARQUIVO] [--certificado ARQUIVO.pfx]"},
#endif
    };
    for (const caso& c : CASOS) {
        SCOPED_TRACE(c.programa);
        teste::pasta_temporaria tmp;
        // The program runs in its own empty folder, so that anything it wrote shows there.
        std::filesystem::create_directory("trabalho");
        const std::string bin = std::string(VELMORA_BIN_DIR) + "/" + c.programa;
        auto rodar = [&](const std::string& opcao) {
            const int r = std::system(
                ("cd trabalho && " + bin + " " + opcao + " >../saida.txt 2>../erro.txt").c_str());
            return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
        };
        EXPECT_EQ(rodar("--help"), 0);
        const std::string ajuda = teste::ler_arquivo("saida.txt");
        EXPECT_THAT(ajuda, StartsWith(c.uso));
        EXPECT_THAT(ajuda, HasSubstr("--version"));
        EXPECT_EQ(teste::ler_arquivo("erro.txt"), "");
        EXPECT_EQ(rodar("--version"), 0);
        EXPECT_EQ(teste::ler_arquivo("saida.txt"), texto_versao());
        EXPECT_THAT(texto_versao(), HasSubstr("licencas"));
        // Neither answer wrote anything (gerar_percentuais would write entrada/, extrair its
        // dumps and resultados/).
        EXPECT_TRUE(std::filesystem::is_empty("trabalho"));
    }
}
