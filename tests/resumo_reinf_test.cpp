/*
 * Builds one r4020 event by hand, turns it into summary rows and checks the sums and DARF codes,
 * then sends the same rows through a workbook and back.
 */
#include "reinf/resumo_reinf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "apoio_reinf.h"
#include "base/erro.h"
#include "planilhas/xlsx_escrita.h"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

r4020::evento evento() {
    r4020::evento e;
    e.competencia = "2021-05";
    e.cnpj = "11000018000100";
    e.fornecedor = "ALFA SERVIÇOS LTDA";
    // The first nature has two days, so its row must hold 100.10 + 0.20 = 100.30; the second lists
    // a repeated code and an empty one.
    e.naturezas = {
        {"17003",
         {{teste::dia(2021, 5, 3), 100.10, 1.20, {"6147"}},
          {teste::dia(2021, 5, 9), 0.20, 0.0, {"6147"}}}},
        {"17099", {{teste::dia(2021, 5, 3), 1199.16, 57.56, {"6190", "", "6190", "6188"}}}},
    };
    return e;
}

}  // namespace

TEST(resumo_reinf, uma_linha_por_fornecedor_e_natureza_com_as_somas_dos_dias) {
    const auto linhas = resumo_reinf::de_eventos({evento()});
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], (resumo_reinf::linha{"2021-05", "11000018000100", "ALFA SERVIÇOS LTDA",
                                              "17003", "6147", 100.30, 1.20}));
    // The codes 6190, empty, 6190, 6188 lose the empty and the repeated one and keep the order of
    // first appearance.
    EXPECT_EQ(linhas[1].codigos_darf, "6190, 6188");
    EXPECT_DOUBLE_EQ(linhas[1].ir, 57.56);
}

TEST(resumo_reinf, planilha_gravada_e_lida_de_volta) {
    teste::pasta_temporaria tmp;
    const auto linhas = resumo_reinf::de_eventos({evento()});
    xlsx::salvar("resumo.xlsx", std::vector<xlsx::aba>{resumo_reinf::aba(linhas)});
    EXPECT_EQ(resumo_reinf::ler("resumo.xlsx"), linhas);
    // A sheet without the COMPETÊNCIA column is refused by its header alone, even with no data
    // rows.
    xlsx::salvar("outra.xlsx", {xlsx::aba_de_tabela("Resumo", tabela{{"CNPJ"}, {}})});
    EXPECT_THAT([] { resumo_reinf::ler("outra.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("não tem a coluna \"COMPETÊNCIA\"")));
}
