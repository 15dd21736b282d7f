#include "base/sha256.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "base/erro.h"

using namespace velmora;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(sha256, vetores_conhecidos) {
    struct caso {
        std::string entrada;
        const char* esperado;
    };
    const caso casos[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits in the first block's padding
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 64 bytes: exactly one block, the padding takes a second one
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada.size());
        EXPECT_EQ(sha256::de_texto(c.entrada), c.esperado);
    }
}

TEST(sha256, arquivo_lido_em_pedacos_da_o_mesmo_resumo) {
    teste::pasta_temporaria tmp;
    // Longer than the read buffer, so that it is read in several pieces.
    std::string dados;
    for (int i = 0; i < 200000; ++i) dados += static_cast<char>(i * 7 + i / 256);
    teste::gravar_arquivo("x.bin", dados);
    EXPECT_EQ(sha256::de_arquivo("x.bin"), sha256::de_texto(dados));
    EXPECT_THAT([] { sha256::de_arquivo("nao_existe.pdf"); },
                ThrowsMessage<erro>(HasSubstr("nao_existe.pdf")));
}
