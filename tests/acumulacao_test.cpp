/*
 * Tests how single amounts are added up into records and printed totals, and how the finished
 * result is checked against the amounts it came from. Each test feeds an acumulador through somar
 * and somar_total, ends it with concluir and inspects the resultado_extracao.
 * divergencia_de_contribuicoes returns an empty text when records, totals and contributions agree;
 * the last test damages a valid result in several ways and expects a fitting message for each.
 */
#include "extracao/acumulacao.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace velmora;
using acumulacao::acumulador;
using acumulacao::divergencia_de_contribuicoes;
using testing::HasSubstr;

const std::string C1 = "12.345.678/0001-90";

TEST(acumulacao, soma_sem_arredondar_e_arredonda_uma_vez) {
    // 0.1 + 0.2 + 0.3 unrounded is 0.6000000000000001; rounded once it is 0.6. 1.005 is a
    // little below 1.005 in binary, so each rounded alone gives 1.00 and their sum 2.00,
    // while the sum rounded once gives 2.01.
    acumulador a;
    for (const double v : {0.1, 0.2, 0.3}) ASSERT_TRUE(a.somar({C1, "A", "S"}, v, {1, "l"}));
    for (const double v : {1.005, 1.005}) ASSERT_TRUE(a.somar({C1, "B", "S"}, v, {2, "l"}));
    ASSERT_TRUE(a.somar_total({C1, "A"}, 0.1, {3, "t"}));
    ASSERT_TRUE(a.somar_total({C1, "A"}, 0.2, {4, "t"}));
    resultado_extracao r;
    // concluir is called on an rvalue, so the accumulator is used up here and takes no more
    // amounts.
    std::move(a).concluir(r);
    ASSERT_EQ(r.registros.size(), 2u);
    // Exact comparison on purpose: a tolerance would hide the missing rounding that this test
    // looks for.
    EXPECT_EQ(r.registros[0].valor, 0.6);
    EXPECT_EQ(r.registros[1].valor, 2.01);
    EXPECT_EQ(*r.totais_pdf.procurar({C1, "A"}), 0.1 + 0.2);  // totals stay unrounded
    // Three amounts for A, two for B and the two printed totals: 3 + 2 + 2 = 7.
    EXPECT_EQ(r.contribuicoes.size(), 7u);
    EXPECT_EQ(divergencia_de_contribuicoes(r), "");
}

TEST(acumulacao, soma_nao_finita_e_recusada_sem_deixar_rastro) {
    acumulador a;
    ASSERT_TRUE(a.somar({C1, "A", "S"}, 1e308, {0, "primeira"}));
    // A double ends near 1.8e308, so 1e308 + 1e308 overflows to infinity although each amount is
    // finite by itself.
    EXPECT_FALSE(a.somar({C1, "A", "S"}, 1e308, {1, "segunda"}));
    EXPECT_FALSE(a.somar({C1, "B", "S"}, std::numeric_limits<double>::infinity(), {2, "x"}));
    // Accepted although the record of A already holds 1e308, because totals are summed apart from
    // records.
    ASSERT_TRUE(a.somar_total({C1, "A"}, 1e308, {3, "t"}));
    EXPECT_FALSE(a.somar_total({C1, "A"}, 1e308, {4, "t"}));
    resultado_extracao r;
    std::move(a).concluir(r);
    ASSERT_EQ(r.registros.size(), 1u);  // the refused key made no record
    EXPECT_EQ(r.registros[0].valor, 1e308);
    // Only the two accepted amounts, "primeira" and "t", left a contribution; the three refused
    // ones left none.
    ASSERT_EQ(r.contribuicoes.size(), 2u);
    EXPECT_EQ(r.contribuicoes[0].texto, "primeira");
    EXPECT_EQ(divergencia_de_contribuicoes(r), "");
}

TEST(acumulacao, textos_repetidos_das_chaves_sao_guardados_uma_vez) {
    // A supplier with several services, a service of several suppliers: each text is held
    // once, by its records and by their contributions alike.
    acumulador a;
    const std::string empresa = "CONSTRUTORA BOA VISTA LTDA", servico = "SERVIÇOS DE ENGENHARIA";
    ASSERT_TRUE(a.somar({C1, empresa, servico}, 1.0, {1, "l1"}));
    ASSERT_TRUE(a.somar({C1, empresa, "MATERIAL DE CONSUMO EM GERAL"}, 2.0, {2, "l2"}));
    ASSERT_TRUE(a.somar({"98.765.432/0001-10", "OUTRA EMPRESA LTDA", servico}, 3.0, {3, "l3"}));
    resultado_extracao r;
    std::move(a).concluir(r);
    ASSERT_EQ(r.registros.size(), 3u);
    EXPECT_EQ(r.registros[0].empresa, empresa);
    // Comparing data() checks for the same storage; two equal copies of the text would fail here.
    EXPECT_EQ(r.registros[1].empresa.data(), r.registros[0].empresa.data());
    EXPECT_EQ(r.registros[1].cnpj.data(), r.registros[0].cnpj.data());
    EXPECT_EQ(r.registros[2].servico.data(), r.registros[0].servico.data());
    ASSERT_EQ(r.contribuicoes.size(), 3u);
    EXPECT_EQ(r.contribuicoes[2].servico.data(), r.registros[0].servico.data());
    EXPECT_EQ(divergencia_de_contribuicoes(r), "");
}

TEST(acumulacao, divergencia_encontra_o_que_as_origens_nao_explicam) {
    // Gives record A/S of 10.0 from two amounts, record B/T of 0.0 from one, and a total of 10.0.
    // The contributions keep the order of the calls, and the cases below rely on it: index 2 is
    // B's only origin and the last one is the total's.
    const auto valido = [] {
        acumulador a;
        (void)a.somar({C1, "A", "S"}, 10.0, {1, "a1"});
        (void)a.somar({C1, "A", "S"}, 0.0, {2, "a2"});
        (void)a.somar({C1, "B", "T"}, 0.0, {3, "b"});
        (void)a.somar_total({C1, "A"}, 10.0, {4, "total"});
        resultado_extracao r;
        std::move(a).concluir(r);
        return r;
    };
    // Each case names a kind of damage, the change that causes it and a piece of the expected
    // message. Moving the 10.0 origin to another service, for example, leaves A/S with only its
    // 0.0 amount, hence "somam 0.0, não 10.0".
    const struct {
        const char* nome;
        std::function<void(resultado_extracao&)> estragar;
        const char* trecho;
    } casos[] = {
        {"valor de registro trocado", [](auto& r) { r.registros[0].valor = 10.01; },
         "somam 10.0, não 10.01"},
        {"registro de valor zero sem origem",
         [](auto& r) { r.contribuicoes.erase(r.contribuicoes.begin() + 2); }, "'B'"},
        {"origem sem registro", [](auto& r) { r.contribuicoes[0].servico = "OUTRO"; },
         "somam 0.0, não 10.0"},
        {"origem a mais",
         [](auto& r) {
             // The copied amount is 0.0, so no sum changes; only the absence of a record for C can
             // give it away.
             r.contribuicoes.push_back(r.contribuicoes[1]);
             r.contribuicoes.back().empresa = "C";
         },
         "não existem"},
        {"total trocado",
         [](auto& r) {
             // Emptied first, so that 9.0 is the only total, against an origin of 10.0.
             r.totais_pdf = {};
             r.totais_pdf[{C1, "A"}] = 9.0;
         },
         "total impresso"},
        {"total sem origem", [](auto& r) { r.contribuicoes.pop_back(); }, "total impresso"},
        {"origem de total que não existe", [](auto& r) { r.contribuicoes.back().empresa = "Z"; },
         "total impresso"},
    };
    EXPECT_EQ(divergencia_de_contribuicoes(valido()), "");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh result for each case keeps one damage from showing up in the next.
        resultado_extracao r = valido();
        c.estragar(r);
        EXPECT_THAT(divergencia_de_contribuicoes(r), HasSubstr(c.trecho));
    }
}

}  // namespace
