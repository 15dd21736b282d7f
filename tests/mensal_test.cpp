/*
 * Checks the monthly summary of withheld tax and the sheet made from it. resumir gets two views of
 * the same amounts, the matched table's records, which carry rate and code, and the single
 * payments, which carry the dates; registro and pagamento build them, with the same company, CNPJ
 * and service text on both sides. The payments are expected in groups by month, code and rate,
 * with the tax rounded on each payment, so the total may differ by cents from the records' own.
 * aba_mensal then turns that summary into rows, formats and a chart.
 */
#include "resultado/mensal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/datas.h"
#include "base/numeros.h"
#include "correspondencia/fuzzy.h"

using namespace velmora;

namespace {

// registro fills a row by position, so its values have to follow this order.
const std::vector<std::string> COLUNAS = {
    "EMPRESA",    "CNPJ",        "SERVIÇO", "VALOR",   "SERVICO_CANONICO", "SIMILARIDADE",
    "PERCENTUAL", "CODIGO_DARF", "IRRF",    "REVISAO", "OBSERVACAO"};

// A record of the matched table: empresa, servico (the CNPJ is one for all), canonical
// service (empty = none), rate, code, and its amount and IRRF as matching made them.
std::vector<celula> registro(std::string empresa, std::string servico, std::string canonico,
                             celula pct, celula codigo, double valor) {
    // Without a rate or a canonical service the IRRF cell stays empty, as for C / XYZ below.
    const auto p = numero(pct);
    return {empresa,
            std::string("C"),
            servico,
            valor,
            canonico.empty() ? celula{} : celula{canonico},
            90.0,
            pct,
            codigo,
            canonico.empty() || !p ? celula{} : celula{fuzzy::irrf_de(valor, *p)},
            std::string("N"),
            celula{}};
}

// A null data leaves the payment without a date, which puts it under SEM_DATA.
contribuicao pagamento(std::string empresa, std::string servico, const char* data, double valor) {
    contribuicao c;
    c.cnpj = std::string("C");
    c.empresa = std::move(empresa);
    c.servico = std::move(servico);
    if (data) c.data = datas::ler_br(data);
    c.valor = valor;
    return c;
}

}  // namespace

TEST(mensal, pagamentos_por_mes_codigo_e_percentual_com_irrf_de_cada_pagamento) {
    tabela t;
    t.colunas = COLUNAS;
    // Three payments of 0,10 at 4,8 %: each withholds 0,00, the record 0,01 on 0,30.
    t.linhas.push_back(registro("A", "LIMPEZA", "LIMPEZA", 0.048, std::int64_t{6190}, 0.30));
    t.linhas.push_back(registro("B", "VIGIA", "VIGILÂNCIA", 0.048, std::int64_t{6190}, 1500.0));
    t.linhas.push_back(registro("B", "OBRA", "OBRAS", 0.012, std::int64_t{6147}, 1000.0));
    // The code comes as a real number here and as an integer in the rows above; its March group is
    // still expected under 6190.
    t.linhas.push_back(registro("B", "MATERIAL", "MATERIAL", 0.024, 6190.0, 200.0));
    t.linhas.push_back(registro("C", "XYZ", "", {}, {}, 75.5));
    std::vector<contribuicao> cs = {
        pagamento("A", "LIMPEZA", "05/02/2021", 0.10),
        pagamento("A", "LIMPEZA", "06/02/2021", 0.10),
        pagamento("A", "LIMPEZA", "01/03/2021", 0.10),
        pagamento("B", "VIGIA", "15/03/2021", 1000.0),
        pagamento("B", "VIGIA", "20/01/2021", 600.0),
        pagamento("B", "VIGIA", "21/01/2021", -100.0),  // an estorno
        pagamento("B", "OBRA", "10/03/2021", 1000.0),
        pagamento("B", "MATERIAL", "11/03/2021", 200.0),
        pagamento("C", "XYZ", "12/03/2021", 75.5),
    };
    // 1500,00 + 1000,00 + 200,00, the sum of B's records: taken as a payment it would count B's
    // base twice.
    contribuicao total = pagamento("B", "", nullptr, 2700.0);
    total.total_impresso = true;  // a printed total is no payment
    cs.push_back(total);
    cs.push_back(pagamento("A", "LIMPEZA", nullptr, 0.0));  // without a date

    const mensal::resumo r = mensal::resumir(t, cs);
    ASSERT_EQ(r.meses.size(), 4u);
    using G = mensal::grupo;
    EXPECT_EQ(r.meses[0].competencia, "2021-01");
    // Code, rate, no-match flag, payments, base and IRRF. 600,00 - 100,00 = 500,00 and 28,80 -
    // 4,80 = 24,00: the estorno counts as a payment and takes its tax back.
    EXPECT_EQ(r.meses[0].grupos, (std::vector<G>{{6190, 0.048, false, 2, 500.0, 24.0}}));
    EXPECT_EQ(datas::br(*r.meses[0].vencimento), "19/02/2021");  // 20/02/2021 is a Saturday
    EXPECT_EQ(r.meses[1].competencia, "2021-02");
    EXPECT_EQ(r.meses[1].grupos, (std::vector<G>{{6190, 0.048, false, 2, 0.2, 0.0}}));
    EXPECT_EQ(r.meses[2].competencia, "2021-03");
    // Sorted by code and then rate, with the group without a service last, although an empty
    // std::optional compares as smaller than any number.
    EXPECT_EQ(r.meses[2].grupos, (std::vector<G>{
                                     {6147, 0.012, false, 1, 1000.0, 12.0},
                                     {6190, 0.024, false, 1, 200.0, 4.8},
                                     {6190, 0.048, false, 2, 1000.1, 48.0},
                                     {std::nullopt, std::nullopt, true, 1, 75.5, 0.0},
                                 }));
    EXPECT_EQ(r.meses[2].pagamentos, 5u);
    EXPECT_EQ(r.meses[2].base, 2275.6);
    EXPECT_EQ(r.meses[2].irrf, 64.8);
    EXPECT_EQ(r.meses[3].competencia, mensal::SEM_DATA);
    EXPECT_FALSE(r.meses[3].vencimento);
    EXPECT_EQ(r.sem_data, 1u);
    EXPECT_EQ(r.pagamentos, 10u);
    // The base is the records' base; the IRRF of each payment rounded apart, 0,01 less.
    EXPECT_EQ(r.base, numeros::arredondar2(0.30 + 1500.0 + 1000.0 + 200.0 + 75.5));
    // 24,00 + 0,00 + 64,80 by payment, against 0,01 + 72,00 + 12,00 + 4,80 by record.
    EXPECT_EQ(r.irrf, 88.8);
    EXPECT_EQ(r.irrf_registros, 88.81);
    EXPECT_EQ(r.diferenca(), -0.01);

    // The sheet: the groups, a bold total after each month, TOTAL and the rounding's cents.
    const xlsx::aba a = mensal::aba_mensal(r);
    std::vector<std::string> primeira;
    for (const auto& l : a.celulas) primeira.push_back(texto_de(l.at(0)));
    EXPECT_THAT(primeira,
                ::testing::ElementsAre("COMPETÊNCIA", "2021-01", "Total 2021-01", "2021-02",
                                       "Total 2021-02", "2021-03", "2021-03", "2021-03", "2021-03",
                                       "Total 2021-03", "SEM DATA", "Total SEM DATA", "TOTAL",
                                       "Diferença de arredondamento"));
    // Row 0 is the header, so row 8 is the fourth group of March.
    EXPECT_EQ(a.em(8, 1), celula{std::string("SEM CORRESPONDÊNCIA")});
    EXPECT_TRUE(vazia(a.em(8, 5)));  // no IRRF without a canonical service
    EXPECT_EQ(a.em(13, 5), celula{-0.01});
    EXPECT_TRUE(a.formato_efetivo(12, 4).negrito);
    EXPECT_FALSE(a.formato_efetivo(1, 4).negrito);
    EXPECT_EQ(a.formato_efetivo(1, 2).numero, "0.00%");
    EXPECT_EQ(a.formato_efetivo(1, 4).numero, "#,##0.00");
    ASSERT_TRUE(a.grafico);
    EXPECT_EQ(a.grafico->ultima_linha, 2u);  // January and March; February withholds nothing
    EXPECT_FALSE(a.impressao.filtro);
}

TEST(mensal, sem_pagamentos_so_o_total) {
    tabela t;
    t.colunas = COLUNAS;
    const mensal::resumo r = mensal::resumir(t, {});
    EXPECT_TRUE(r.meses.empty());
    EXPECT_EQ(r.diferenca(), 0.0);
    const xlsx::aba a = mensal::aba_mensal(r);
    // The header and TOTAL: with no difference there is no rounding row.
    ASSERT_EQ(a.n_linhas(), 2u);
    EXPECT_EQ(a.em(1, 0), celula{std::string("TOTAL")});
    EXPECT_FALSE(a.grafico);
}
