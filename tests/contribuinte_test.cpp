/*
 * Tests how the paying body's data is read, checked, stored and shown. Typed texts go through
 * de_textos, which normalises them into an orgao or throws an error naming the wrong item; gravar
 * and ler carry the same data through a spreadsheet. The remaining tests cover the number under
 * which the body is registered and the CNPJ helpers that these steps rely on. Tests that write
 * files do so in a scratch folder.
 */
#include "reinf/contribuinte.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "base/erro.h"
#include "extracao/cnpj.h"
#include "planilhas/xlsx_escrita.h"

using namespace velmora;
using namespace velmora::contribuinte;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(contribuinte, textos_como_se_digitam) {
    // Outer spaces and punctuation are dropped, and each number is kept as digits only: "103-1"
    // becomes "1031".
    const orgao o = de_textos(" 12.345.678/0001-95 ", "103-1", "12345678000276", "Produção");
    EXPECT_EQ(o.cnpj, "12345678000195");
    EXPECT_EQ(o.natureza_juridica, "1031");
    EXPECT_EQ(o.estabelecimento, "12345678000276");
    EXPECT_EQ(o.amb, ambiente::producao);
    // The environment is recognised in capitals and without its accents too.
    EXPECT_EQ(de_textos("12345678000195", "1031", "12345678000195", "PRODUCAO RESTRITA").amb,
              ambiente::producao_restrita);
    EXPECT_EQ(natureza_formatada("1031"), "103-1");
}

TEST(contribuinte, cada_dado_errado_e_um_erro_que_o_nomeia) {
    struct caso {
        std::string cnpj, natureza, estabelecimento, ambiente, mensagem;
    };
    // Each row spoils one field and leaves the others valid, so the error can only come from that
    // field. 12345678000277 differs from the valid ...276 in its last check digit, while
    // 11000018000100 passes the digit check and is refused because its root differs from the
    // body's.
    const caso casos[]{
        {"", "103-1", "12345678000195", "produção", "Falta o CNPJ do órgão em 'c.xlsx'"},
        {"12.345.678/0001-96", "103-1", "12345678000195", "produção",
         "O CNPJ do órgão em 'c.xlsx' tem dígitos verificadores inválidos: 12.345.678/0001-96."},
        {"11111111111111", "103-1", "12345678000195", "produção", "dígitos verificadores"},
        {"12.345.678/0001", "103-1", "12345678000195", "produção", "não é um CNPJ"},
        {"12345678000195", "", "12345678000195", "produção", "Falta a Natureza jurídica"},
        {"12345678000195", "10-31", "12345678000195", "produção",
         "Natureza jurídica em 'c.xlsx' é inválida"},
        {"12345678000195", "10311", "12345678000195", "produção", "é inválida"},
        {"12345678000195", "103-1", "", "produção", "Falta o CNPJ do estabelecimento"},
        {"12345678000195", "103-1", "12345678000277", "produção",
         "CNPJ do estabelecimento em 'c.xlsx' tem dígitos verificadores inválidos"},
        {"12345678000195", "103-1", "11000018000100", "produção",
         "não é um estabelecimento do órgão 12.345.678/0001-95"},
        {"12345678000195", "103-1", "12345678000195", "homologação",
         "O Ambiente em 'c.xlsx' deve ser \"produção\" ou \"produção restrita\", não "
         "\"homologação\"."},
        {"12345678000195", "103-1", "12345678000195", "", "e está vazio"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem);
        // "c.xlsx" is only the name to quote in the message; no such file exists in this test.
        EXPECT_THAT([&] { de_textos(c.cnpj, c.natureza, c.estabelecimento, c.ambiente, "c.xlsx"); },
                    ThrowsMessage<erro>(HasSubstr(c.mensagem)));
    }
}

TEST(contribuinte, inscricao_pela_raiz_salvo_a_administracao_direta_federal) {
    orgao o = de_textos("12345678000195", "103-1", "12345678000276", "produção");
    // The root is the first 8 of the 14 digits: 12345678000195 gives 12345678.
    EXPECT_EQ(inscricao(o), "12345678");
    // For these legal natures the full 14 digits are expected, so o is changed in place while its
    // CNPJ stays the same.
    for (const char* n : {"1015", "1040", "1074", "1163", "1341"}) {
        o.natureza_juridica = n;
        EXPECT_EQ(inscricao(o), "12345678000195") << n;
    }
    o.natureza_juridica = "1104";  // a federal autarchy: its root, like everyone else
    EXPECT_EQ(inscricao(o), "12345678");
}

TEST(contribuinte, planilha_gravada_e_lida_de_volta) {
    teste::pasta_temporaria tmp;
    const orgao o = de_textos("12345678000195", "103-1", "12345678000276", "produção restrita");
    // With no path, gravar and ler use the same default file, which the scratch folder keeps away
    // from the real working directory.
    gravar(o);
    EXPECT_EQ(ler(), o);
    const tabela t = tabela_de(o);
    EXPECT_EQ(t.colunas, (std::vector<std::string>{"ITEM", "VALOR"}));
    // The cell holds formatted text and not a number, so a spreadsheet program has no leading zero
    // to drop.
    EXPECT_EQ(t.linhas[0][1], celula{std::string("12.345.678/0001-95")});
    EXPECT_EQ(t.linhas[1][1], celula{std::string("103-1")});
    EXPECT_EQ(t.linhas[3][1], celula{std::string("produção restrita")});
}

TEST(contribuinte, planilha_feita_a_mao) {
    teste::pasta_temporaria tmp;
    // Items in another order, an extra item, and a CNPJ typed as a number whose leading zero
    // the spreadsheet dropped.
    tabela t;
    t.colunas = {"ITEM", "VALOR"};
    // The number 1234567000195 has 13 digits; ler has to pad it to 01234567000195 before checking
    // it. The unknown item "Observação" must be ignored rather than refused.
    t.linhas = {
        {std::string("Ambiente"), std::string("PRODUÇÃO")},
        {std::string("Observação"), std::string("preenchido pela contabilidade")},
        {std::string("CNPJ do órgão"), std::int64_t{1234567000195}},
        {std::string("Natureza jurídica"), std::string("1244")},
        {std::string("CNPJ do estabelecimento"), std::string("01.234.567/0001-95")},
    };
    // Checks the test's own data first: with invalid check digits, ler would fail for a reason
    // other than the lost zero.
    ASSERT_TRUE(cnpj::digitos_validos("01234567000195"));
    xlsx::salvar("c.xlsx", {xlsx::aba_de_tabela("Planilha1", t)});
    const orgao o = ler("c.xlsx");
    EXPECT_EQ(o.cnpj, "01234567000195");
    EXPECT_EQ(o.amb, ambiente::producao);

    // Index 2 is the row of the body's CNPJ, so this depends on the order of the rows above.
    t.linhas.erase(t.linhas.begin() + 2);
    xlsx::salvar("sem_cnpj.xlsx", {xlsx::aba_de_tabela("Planilha1", t)});
    EXPECT_THAT([] { ler("sem_cnpj.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("Falta o CNPJ do órgão em 'sem_cnpj.xlsx'")));
    EXPECT_THAT([] { ler("ausente.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("Não há dados do órgão pagador em 'ausente.xlsx'")));
    // The rows still lack the CNPJ at this point, so the expected message also shows that the
    // headings are checked before the items.
    t.colunas = {"A", "B"};
    xlsx::salvar("colunas.xlsx", {xlsx::aba_de_tabela("Planilha1", t)});
    EXPECT_THAT([] { ler("colunas.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("não tem as colunas \"ITEM\" e \"VALOR\"")));
}

TEST(contribuinte, cnpj_em_digitos_e_formatado) {
    EXPECT_EQ(cnpj::digitos("11.000.018/0001-00"), "11000018000100");
    EXPECT_EQ(cnpj::digitos("11000018000100"), "11000018000100");
    // This one has 13 digits. The next has 14 but is separated by spaces, which are not accepted
    // between the digits; both give an empty string.
    EXPECT_EQ(cnpj::digitos("11.000.018/0001-0"), "");
    EXPECT_EQ(cnpj::digitos("11 000 018 0001 00"), "");
    EXPECT_EQ(cnpj::formatado("11000018000100"), "11.000.018/0001-00");
    // A text without 14 digits comes back unchanged instead of being cut into a misleading format.
    EXPECT_EQ(cnpj::formatado("1100001800010"), "1100001800010");
}
