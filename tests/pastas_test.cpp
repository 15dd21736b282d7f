#include "base/pastas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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
    teste::gravar_arquivo("resultados/a.txt", "fica");
    garantir("resultados");
    EXPECT_EQ(teste::ler_arquivo("resultados/a.txt"), "fica");
}

TEST(pastas, garantir_falha_nomeando_a_pasta) {
    teste::pasta_temporaria tmp;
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

}  // namespace
}  // namespace velmora::pastas
