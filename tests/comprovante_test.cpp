/*
 * Tests the yearly statement given to each supplier, first as data and then as a PDF. do_ano picks
 * the lines of one year, groups them by CNPJ and orders them; pdf lays out one such group for a
 * paying body. The second test reads the PDF back as text, so it checks what a reader would see
 * and not how the page is drawn.
 */
#include "reinf/comprovante.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "apoio_reinf.h"
#include "pdf/pdf_utils.h"

using namespace velmora;
using ::testing::HasSubstr;

namespace {

resumo_reinf::linha linha(const std::string& comp, const std::string& cnpj, const std::string& nome,
                          const std::string& natureza, double bruto, double ir) {
    // The fields are filled by position, so this order must follow the declaration of
    // resumo_reinf::linha. The DARF code follows from the natureza: 6190 for 17099, and 6147 for
    // the others used here.
    return {comp, cnpj, nome, natureza, natureza == "17099" ? "6190" : "6147", bruto, ir};
}

}  // namespace

TEST(comprovante, um_por_fornecedor_do_ano_com_os_meses_em_ordem) {
    // The lines are out of order on purpose, and the supplier "11" comes under three names, so
    // grouping has to go by CNPJ and not by name.
    const auto cs = comprovante::do_ano(
        "2021", {linha("2021-06", "22", "BETA", "17099", 10.0, 0.48),
                 linha("2021-05", "11", "ALFA LTDA", "17099", 1199.16, 57.56),
                 linha("2020-12", "11", "ALFA", "17099", 5.0, 0.24),  // another year
                 linha("2021-05", "11", "ALFA LTDA", "17003", 100.0, 1.20),
                 linha("2021-03", "11", "ALFA ME", "17099", 0.01, 0.0)});
    ASSERT_EQ(cs.size(), 2u);
    const auto& a = cs[0];
    EXPECT_EQ(a.cnpj, "11");
    EXPECT_EQ(a.ano, "2021");
    // Four lines belong to "11", but the one of 2020-12 falls outside the year.
    ASSERT_EQ(a.linhas.size(), 3u);
    EXPECT_EQ(a.linhas[0].competencia, "2021-03");
    // Two lines share the month 2021-05; the natureza breaks the tie, so 17003 comes before 17099
    // although it was given later.
    EXPECT_EQ(a.linhas[1].natureza, "17003");
    EXPECT_EQ(a.linhas[2].natureza, "17099");
    EXPECT_EQ(a.fornecedor, "ALFA LTDA");  // the name of its latest month
    // 0.01 + 100.00 + 1199.16 = 1299.17, and for the tax 0.00 + 1.20 + 57.56 = 58.76.
    EXPECT_DOUBLE_EQ(a.bruto(), 1299.17);
    EXPECT_DOUBLE_EQ(a.ir(), 58.76);
    EXPECT_EQ(cs[1].cnpj, "22");
    EXPECT_EQ(comprovante::nome_arquivo("11000018000100"), "comprovante-11000018000100.pdf");
}

TEST(comprovante, pdf_com_fonte_pagadora_beneficiario_meses_e_totais) {
    teste::pasta_temporaria tmp;
    auto o = teste::orgao_de_teste();
    // The name is not among the texts that orgao_de_teste passes, so it is set here for the PDF to
    // print.
    o.nome = "PREFEITURA MUNICIPAL DE TESTE";
    const auto cs = comprovante::do_ano(
        "2021",
        {linha("2021-05", "11000018000100", "ALFA SERVIÇOS LTDA", "17099", 1199.16, 57.56),
         linha("2021-06", "11000018000100", "ALFA SERVIÇOS LTDA", "17003", 167749.02, 2012.99)});
    teste::gravar_arquivo("c.pdf", comprovante::pdf(cs.at(0), o, "15/01/2022"));
    std::string t;
    // The newline keeps extracted lines apart, so an expected text must lie within a single line
    // of the page.
    for (const auto& l : pdf_utils::extrair_linhas_pdf_mupdf("c.pdf")) t += l + "\n";
    // The totals are sums of the two months: 1,199.16 + 167,749.02 = 168,948.18 and 57.56 +
    // 2,012.99 = 2,070.55, printed in Brazilian notation.
    for (const char* esperado : {"Comprovante anual de rendimentos pagos e de",
                                 "ano-calendário 2021",
                                 "PREFEITURA MUNICIPAL DE TESTE",
                                 "98.765.432/0001-98",
                                 "98.765.432/0002-79",
                                 "ALFA SERVIÇOS LTDA",
                                 "11.000.018/0001-00",
                                 "05/2021",
                                 "17099 – Demais serviços",
                                 "1.199,16",
                                 "57,56",
                                 "06/2021",
                                 "17003 – Serviços com emprego de materiais",
                                 "167.749,02",
                                 "2.012,99",
                                 "168.948,18",
                                 "2.070,55",
                                 "Emitido em 15/01/2022",
                                 "Responsável pela fonte pagadora",
                                 "Página 1 de 1"})
        EXPECT_THAT(t, HasSubstr(esperado));
}
