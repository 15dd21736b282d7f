/*
 * Tests how payments become R-4020 events: they are grouped by month, CNPJ, natureza and day,
 * given an id, and written as XML that is checked against the schema. Payments built by pgto go
 * through montar, which fixes the clock, and come back either inside events or in the list of
 * undeclared ones. validavel then fills in the signature, so that schema tests can tell a wrong
 * value from a merely unsigned document. The tests share constants and no mutable state.
 */
#include "reinf/r4020.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio_reinf.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "reinf/assinatura.h"
#include "reinf/esquemas.h"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The digits of CNPJ_A sort before those of CNPJ_B, and the expected order of events relies on it.
// Both are given with punctuation, while the events are expected to hold bare digits.
const std::string CNPJ_A = "11.000.018/0001-00";  // 11000018000100
const std::string CNPJ_B = "20.000.033/0001-49";  // 20000033000149
// Fourteen digits, year to second. This text goes unchanged into each expected event id, so a
// fixed value keeps the ids comparable.
const std::string CARIMBO = "20240115103000";

// The IRRF is rounded for each payment, as a withheld amount is, so 30.00 at 0.012 carries 0.36. A
// test that changes the rate must pass a matching natureza and code itself; nothing here ties the
// three together.
pagamentos::pagamento pgto(const std::string& cnpj, data_hora data, double valor,
                           double percentual = 0.048, const std::string& natureza = "17099",
                           const std::string& codigo = "6190") {
    pagamentos::pagamento p;
    p.planilha = "x_irrf.xlsx";
    p.fornecedor = "FORNECEDOR " + cnpj;
    p.cnpj = cnpj;
    p.servico = "SERVIÇO";
    p.servico_canonico = "OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA";
    p.codigo_darf = codigo;
    p.natureza = natureza;
    p.data = data;
    p.valor = valor;
    p.irrf = numeros::arredondar2(valor * percentual);
    return p;
}

// The clock is passed in as a function, and the one given here returns CARIMBO, so ids do not
// depend on when the test runs.
r4020::montagem montar(std::vector<pagamentos::pagamento> ps) {
    return r4020::montar(std::move(ps), teste::orgao_de_teste(), [] { return CARIMBO; });
}

// The event's XML with the empty signature the schema requires in place.
std::string validavel(const r4020::evento& e) {
    return assinatura::com_assinatura_vazia(r4020::xml(e, teste::orgao_de_teste()), e.id);
}

}  // namespace

// Payments are given out of order on purpose, with CNPJ_B first and the 20th after June, so the
// expected order can come only from the grouping and not from the input.
TEST(r4020, um_evento_por_mes_e_cnpj_uma_natureza_por_idepgto_um_dia_por_infopgto) {
    const auto m = montar({
        pgto(CNPJ_B, teste::dia(2021, 5, 16), 100.0),
        pgto(CNPJ_A, teste::dia(2021, 5, 3), 50.0, 0.012, "17009", "6147"),
        pgto(CNPJ_A, teste::dia(2021, 5, 3), 25.0),
        pgto(CNPJ_A, teste::dia(2021, 5, 3), 30.0, 0.012, "17009", "6147"),
        pgto(CNPJ_A, teste::dia(2021, 6, 1), 10.0),
        pgto(CNPJ_A, teste::dia(2021, 5, 20), 5.0),
    });
    // ASSERT rather than EXPECT, because the lines below index the vector and would read past its
    // end if an event were missing.
    ASSERT_EQ(m.eventos.size(), 3u);
    EXPECT_TRUE(m.nao_declarados.empty());
    // By competência, then by CNPJ; the sequence of the ids follows.
    EXPECT_EQ(m.eventos[0].competencia, "2021-05");
    EXPECT_EQ(m.eventos[0].cnpj, "11000018000100");
    EXPECT_EQ(m.eventos[1].competencia, "2021-05");
    EXPECT_EQ(m.eventos[1].cnpj, "20000033000149");
    EXPECT_EQ(m.eventos[2].competencia, "2021-06");
    // The id is "ID", "1", the 14 digits 98765432000000, the 14 digits of CARIMBO and a sequence
    // of five digits. June's event is third in order, so it ends in 00003.
    EXPECT_EQ(m.eventos[0].id, "ID1987654320000002024011510300000001");
    EXPECT_EQ(m.eventos[2].id, "ID1987654320000002024011510300000003");

    const auto& e = m.eventos[0];
    ASSERT_EQ(e.naturezas.size(), 2u);
    EXPECT_EQ(e.naturezas[0].codigo, "17009");
    ASSERT_EQ(e.naturezas[0].dias.size(), 1u);
    EXPECT_EQ(e.naturezas[0].dias[0].data, teste::dia(2021, 5, 3));
    EXPECT_DOUBLE_EQ(e.naturezas[0].dias[0].bruto, 80.0);
    EXPECT_DOUBLE_EQ(e.naturezas[0].dias[0].ir, 0.96);  // 0.60 + 0.36
    EXPECT_EQ(e.naturezas[1].codigo, "17099");
    ASSERT_EQ(e.naturezas[1].dias.size(), 2u);  // the 3rd and the 20th, in order
    EXPECT_EQ(e.naturezas[1].dias[0].data, teste::dia(2021, 5, 3));
    EXPECT_EQ(e.naturezas[1].dias[1].data, teste::dia(2021, 5, 20));
    // The totals run over both naturezas and their days: 80.00 + 25.00 + 5.00 gives 110.00. The
    // June payment of the same CNPJ is in another event and must not be counted.
    EXPECT_DOUBLE_EQ(e.bruto(), 110.0);
    EXPECT_DOUBLE_EQ(e.ir(), 0.96 + 1.20 + 0.24);
}

TEST(r4020, ir_do_dia_e_a_soma_do_irrf_de_cada_pagamento_e_o_bruto_arredonda_uma_vez) {
    // 10.35 × 1.2 % is 0.1242, withheld as 0.12 at each payment: the day's IR is 0.24, not the
    // 0.25 of the day's total × the rate.
    auto m = montar({pgto(CNPJ_A, teste::dia(2021, 5, 3), 10.35, 0.012, "17009", "6147"),
                     pgto(CNPJ_A, teste::dia(2021, 5, 3), 10.35, 0.012, "17009", "6147")});
    ASSERT_EQ(m.eventos.size(), 1u);
    EXPECT_DOUBLE_EQ(m.eventos[0].naturezas[0].dias[0].ir, 0.24);
    // Amounts as read are summed unrounded and rounded once: 0.004 three times is 0.01.
    m = montar({pgto(CNPJ_A, teste::dia(2021, 5, 3), 100.004),
                pgto(CNPJ_A, teste::dia(2021, 5, 3), 100.004),
                pgto(CNPJ_A, teste::dia(2021, 5, 3), 100.004)});
    // The sum is 300.012, which rounds to 300.01; rounding each payment first would give 300.00.
    // The IR goes the other way: 100.004 × 0.048 is withheld as 4.80, and three of those make
    // 14.40.
    EXPECT_DOUBLE_EQ(m.eventos[0].naturezas[0].dias[0].bruto, 300.01);
    EXPECT_DOUBLE_EQ(m.eventos[0].naturezas[0].dias[0].ir, 14.40);
}

// The sign is judged on the day's sum, not on each payment. The 3rd sums to zero, so both of its
// payments are left out; the 4th keeps 200.00 − 50.00 = 150.00, with IR 9.60 − 2.40 = 7.20.
TEST(r4020, dia_que_nao_soma_valor_positivo_nao_e_declarado) {
    const auto m = montar({
        pgto(CNPJ_A, teste::dia(2021, 5, 3), 100.0),
        pgto(CNPJ_A, teste::dia(2021, 5, 3), -100.0),  // estorno of the same day
        pgto(CNPJ_A, teste::dia(2021, 5, 4), 200.0),
        pgto(CNPJ_A, teste::dia(2021, 5, 4), -50.0),  // a partial estorno is netted
        pgto(CNPJ_B, teste::dia(2021, 5, 5), -10.0),
        pgto(CNPJ_B, teste::dia(2021, 5, 6), 1e12),
    });
    // CNPJ_B has one negative day and one excessive day, so nothing of it remains to declare and
    // it gets no event at all, not an empty one.
    ASSERT_EQ(m.eventos.size(), 1u);
    ASSERT_EQ(m.eventos[0].naturezas[0].dias.size(), 1u);
    EXPECT_DOUBLE_EQ(m.eventos[0].naturezas[0].dias[0].bruto, 150.0);
    EXPECT_DOUBLE_EQ(m.eventos[0].naturezas[0].dias[0].ir, 7.20);
    ASSERT_EQ(m.nao_declarados.size(), 4u);
    for (std::size_t i : {0u, 1u, 2u})
        EXPECT_THAT(m.nao_declarados[i].motivos, ElementsAre(r4020::MOTIVO_DIA_NAO_POSITIVO));
    EXPECT_THAT(m.nao_declarados[3].motivos, ElementsAre(r4020::MOTIVO_VALOR_EXCESSIVO));
    EXPECT_DOUBLE_EQ(m.nao_declarados[1].valor, -100.0);  // in the order given
}

TEST(r4020, pagamentos_nao_declaraveis_passam_ao_largo_na_ordem) {
    auto sem_data = pgto(CNPJ_A, teste::dia(2021, 5, 3), 7.0);
    sem_data.data.reset();
    sem_data.motivos = {pagamentos::MOTIVO_SEM_DATA};
    auto revisar = pgto(CNPJ_A, teste::dia(2021, 5, 3), 8.0);
    // This payment has a date and a positive amount, so the reason recorded in it is what keeps it
    // out.
    revisar.motivos = {pagamentos::MOTIVO_REVISAO};
    const auto m = montar({sem_data, pgto(CNPJ_A, teste::dia(2021, 5, 3), 1.0), revisar});
    ASSERT_EQ(m.eventos.size(), 1u);
    EXPECT_DOUBLE_EQ(m.eventos[0].bruto(), 1.0);
    ASSERT_EQ(m.nao_declarados.size(), 2u);
    EXPECT_DOUBLE_EQ(m.nao_declarados[0].valor, 7.0);
    EXPECT_DOUBLE_EQ(m.nao_declarados[1].valor, 8.0);
}

TEST(r4020, id_pela_regra_da_inscricao_do_orgao) {
    auto o = teste::orgao_de_teste();
    struct caso {
        std::string natureza_juridica, carimbo;
        std::size_t sequencia;
        std::string id;
    };
    const caso casos[]{
        // A municipality: the CNPJ's root, padded with zeros on the right.
        {"1031", "20240115103000", 1, "ID1987654320000002024011510300000001"},
        {"1244", "20991231235959", 99999, "ID1987654320000002099123123595999999"},
        // The federal direct administration: the whole CNPJ.
        {"1015", "20240115103000", 42, "ID1987654320001982024011510300000042"},
        {"1341", "20240115103000", 7, "ID1987654320001982024011510300000007"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.natureza_juridica);
        o.natureza_juridica = c.natureza_juridica;
        const std::string id = r4020::id_evento(o, c.carimbo, c.sequencia);
        EXPECT_EQ(id, c.id);
        // 2 + 1 + 14 + 14 + 5 characters. The sequence is padded to five digits, so 1 and 99999
        // give ids of the same length.
        EXPECT_EQ(id.size(), 36u);
    }
    // The real clock must return as many characters as CARIMBO, or the ids would change length
    // outside the tests.
    EXPECT_EQ(r4020::agora_local().size(), 14u);
}

// No thousands separator is written. 0.125 is exact in binary and thus a true tie, which goes to
// the even digit, 0,12, and not up to 0,13.
TEST(r4020, valores_com_virgula_e_dois_decimais) {
    const std::pair<double, std::string> casos[]{
        {0.0, "0,00"},      {1234.5, "1234,50"}, {1234567.891, "1234567,89"},
        {0.125, "0,12"},    {0.135, "0,14"},     {999999999999.99, "999999999999,99"},
        {300.01, "300,01"},
    };
    for (const auto& [v, t] : casos) EXPECT_EQ(r4020::valor_reinf(v), t) << v;
}

TEST(r4020, xml_do_evento_valida_no_esquema_oficial_com_a_assinatura_no_lugar) {
    const auto m = montar({pgto(CNPJ_A, teste::dia(2021, 5, 3), 1199.16),
                           pgto(CNPJ_A, teste::dia(2021, 5, 3), 5.0, 0.012, "17009", "6147"),
                           pgto(CNPJ_A, teste::dia(2021, 5, 24), 14405.81)});
    // The IR expected below is that of the last payment: 14405.81 × 0.048 = 691.47888, written as
    // 691,48.
    const std::string xml = r4020::xml(m.eventos[0], teste::orgao_de_teste());
    for (const char* trecho :
         {"<Reinf xmlns=\"http://www.reinf.esocial.gov.br/schemas/evt4020PagtoBeneficiarioPJ/"
          "v2_01_02\">",
          "<evtRetPJ id=\"ID1987654320000002024011510300000001\">", "<indRetif>1</indRetif>",
          "<perApur>2021-05</perApur>", "<tpAmb>2</tpAmb>", "<procEmi>1</procEmi>",
          "<nrInsc>98765432</nrInsc>", "<natJur>1031</natJur>",
          "<nrInscEstab>98765432000279</nrInscEstab>", "<cnpjBenef>11000018000100</cnpjBenef>",
          "<natRend>17009</natRend>", "<dtFG>2021-05-24</dtFG>", "<vlrBruto>14405,81</vlrBruto>",
          "<vlrBaseIR>14405,81</vlrBaseIR>", "<vlrIR>691,48</vlrIR>"})
        EXPECT_THAT(xml, HasSubstr(trecho));
    // Unsigned, the schema misses only the signature it requires.
    EXPECT_THAT(teste::problemas_r4020(xml), ElementsAre(HasSubstr("Signature")));
    EXPECT_THAT(teste::problemas_r4020(validavel(m.eventos[0])), ElementsAre());
    // The program's own copy of the schema says the same.
    EXPECT_THAT(esquemas_reinf::problemas(validavel(m.eventos[0]), esquemas_reinf::esquema::r4020),
                ElementsAre());
}

TEST(r4020, esquema_embutido_recusa_o_que_o_leiaute_nao_aceita) {
    const auto m = montar({pgto(CNPJ_A, teste::dia(2021, 5, 3), 10.0)});
    const std::string bom = validavel(m.eventos[0]);
    // Each call starts from a fresh copy of the good document, so changes do not add up. If the
    // text to replace is absent, find returns npos and replace throws, so a case that no longer
    // matches the XML cannot pass unnoticed.
    const auto trocar = [&](const std::string& de, const std::string& para) {
        std::string s = bom;
        s.replace(s.find(de), de.size(), para);
        return s;
    };
    // Each pair breaks one rule: a natureza one digit short, a negative amount, a point for the
    // decimal comma, a year too early, a CNPJ with punctuation.
    const std::pair<std::string, std::string> casos[]{
        {"<natRend>17099</natRend>", "<natRend>1709</natRend>"},
        {"<vlrBruto>10,00</vlrBruto>", "<vlrBruto>-10,00</vlrBruto>"},
        {"<vlrBruto>10,00</vlrBruto>", "<vlrBruto>10.00</vlrBruto>"},
        {"<dtFG>2021-05-03</dtFG>", "<dtFG>2009-05-03</dtFG>"},
        {"<cnpjBenef>11000018000100</cnpjBenef>", "<cnpjBenef>11.000.018/0001-00</cnpjBenef>"},
    };
    // One validation context for every document, as the declaration uses it: a document it
    // refused leaves nothing behind for the next.
    esquemas_reinf::validador v(esquemas_reinf::esquema::r4020);
    for (const auto& [de, para] : casos) {
        SCOPED_TRACE(para);
        EXPECT_FALSE(v.problemas(trocar(de, para)).empty());
        EXPECT_FALSE(teste::problemas_r4020(trocar(de, para)).empty());
        EXPECT_THAT(v.problemas(bom), ElementsAre());
    }
    EXPECT_THAT(v.problemas("<Reinf"), ElementsAre(HasSubstr("linha 1")));
    // A document type could ask the parser for files; none is read.
    std::string com_entidade = bom;
    // A document type has to stand before the root element, so the text goes in just ahead of it.
    com_entidade.insert(com_entidade.find("<Reinf"),
                        "<!DOCTYPE Reinf [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n");
    EXPECT_THAT(v.problemas(com_entidade), ElementsAre(HasSubstr("DOCTYPE")));
    EXPECT_THAT(v.problemas(bom), ElementsAre());
}
