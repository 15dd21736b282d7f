/*
 * Checks how matched records are added up by DARF code and rate, and how the result is laid out as
 * the "Resumo" sheet. Small records are widened into the full matched table, resumir reduces that
 * table to groups and totals, and aba_resumo turns the totals into a sheet with a header, groups,
 * a total row and, when there is IRRF to show, a chart. Everything stays in memory, so the tests
 * need no folder and no set-up order.
 */
#include "resultado/resumo_darf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/numeros.h"

using namespace velmora;
using namespace velmora::resumo_darf;

namespace {

// One matched record: canonical service (empty = none), amount, rate, code, IRRF.
struct registro {
    std::string canonico;
    celula valor, percentual, codigo, irrf;
};

// Company, CNPJ, service and score are the same in each row, so differences in the summary can
// only come from the fields of registro. The review flag follows from whether a canonical service
// is present.
tabela casada(const std::vector<registro>& rs) {
    tabela t;
    t.colunas = {"EMPRESA",      "CNPJ",       "SERVIÇO",     "VALOR", "SERVICO_CANONICO",
                 "SIMILARIDADE", "PERCENTUAL", "CODIGO_DARF", "IRRF",  "REVISAO",
                 "OBSERVACAO"};
    for (const auto& r : rs)
        t.linhas.push_back({std::string("E"), std::string("C"), std::string("S"), r.valor,
                            r.canonico.empty() ? celula{} : celula{r.canonico}, 90.0, r.percentual,
                            r.codigo, r.irrf, std::string(r.canonico.empty() ? "S" : "N"),
                            celula{}});
    return t;
}

// The arguments start with the code and rate, the grouping key; registro itself stores the amount
// first.
registro casado(std::int64_t codigo, double pct, double valor, double irrf) {
    return {"SERVIÇO X", valor, pct, codigo, irrf};
}
registro sem_par(celula valor) {
    return {"", valor, {}, {}, {}};
}

}  // namespace

TEST(resumo_darf, grupos_por_codigo_e_percentual_em_ordem_crescente) {
    // The records are out of order on purpose, and the two with 6190 at 4.8 % are not adjacent, so
    // grouping cannot rely on neighbouring rows.
    const resumo r = resumir(casada({
        casado(6190, 0.048, 1000.0, 48.0), casado(1708, 0.015, 200.10, 3.0), sem_par(50.25),
        casado(6190, 0.024, 100.0, 2.4), casado(0, 0.0, 10.0, 0.0), casado(6190, 0.048, 0.1, 0.0),
        sem_par(celula{}),  // an unmatched record without an amount still counts
    }));
    // The fields are code, rate, number of records, base and IRRF. Base 1000.10 in the last group
    // is 1000.00 plus 0.10.
    const std::vector<grupo> esperado = {
        {0, 0.0, 1, 10.0, 0.0},
        {1708, 0.015, 1, 200.10, 3.0},
        {6190, 0.024, 1, 100.0, 2.4},
        {6190, 0.048, 2, 1000.10, 48.0},
    };
    EXPECT_EQ(r.grupos, esperado);
    EXPECT_EQ(r.sem_par, 2u);
    // The unmatched record without an amount is counted above but adds nothing here.
    EXPECT_EQ(r.base_sem_par, 50.25);
    EXPECT_EQ(r.registros, 7u);
    // The overall base includes the unmatched 50.25, giving 1360.45, although that amount is in no
    // group.
    EXPECT_EQ(r.base, numeros::arredondar2(1000.0 + 200.10 + 50.25 + 100.0 + 10.0 + 0.1));
    EXPECT_EQ(r.irrf, 53.4);
    // A DARF is paid per code: the chart takes a code's rates together and leaves out 0.
    EXPECT_EQ(r.por_codigo, (std::vector<irrf_codigo>{{1708, 3.0}, {6190, 50.4}}));
}

TEST(resumo_darf, somas_arredondadas_uma_vez_no_fim) {
    // Ten amounts of 0.1 sum to 0.9999999999999999 in binary; the total is 1.00, and so is
    // each group's and the IRRF's, never a cent lost or gained row by row.
    std::vector<registro> rs(10, casado(6190, 0.048, 0.1, 0.1));
    const resumo r = resumir(casada(rs));
    ASSERT_EQ(r.grupos.size(), 1u);
    // Comparing the text with two decimals checks the figure a reader would see.
    EXPECT_EQ(numeros::fixo(r.grupos[0].base, 2), "1.00");
    EXPECT_EQ(numeros::fixo(r.grupos[0].irrf, 2), "1.00");
    EXPECT_EQ(numeros::fixo(r.base, 2), "1.00");
    EXPECT_EQ(numeros::fixo(r.irrf, 2), "1.00");
}

// An absent rate sorts after the known rates of the same code, and an absent code after the known
// codes, even though its rate of 1.5 % is the lowest here.
TEST(resumo_darf, codigo_ou_percentual_ausente_vem_depois) {
    const resumo r = resumir(casada({
        {"A", 10.0, celula{}, std::int64_t{6190}, celula{}},
        {"B", 20.0, 0.015, celula{}, 0.3},
        casado(6190, 0.048, 5.0, 0.24),
    }));
    ASSERT_EQ(r.grupos.size(), 3u);
    EXPECT_EQ(r.grupos[0], (grupo{6190, 0.048, 1, 5.0, 0.24}));
    // An empty IRRF cell counts as 0.0 in the sum; the record still forms a group.
    EXPECT_EQ(r.grupos[1], (grupo{6190, std::nullopt, 1, 10.0, 0.0}));
    EXPECT_EQ(r.grupos[2], (grupo{std::nullopt, 0.015, 1, 20.0, 0.3}));
    EXPECT_EQ(r.irrf, 0.54);
}

TEST(resumo_darf, aba_de_tabela_sem_registros_tem_so_cabecalho_e_total) {
    // With no records the sheet still has two rows: the header at 0 and TOTAL at 1.
    const xlsx::aba a = aba_resumo(resumir(casada({})));
    EXPECT_EQ(a.nome, "Resumo");
    ASSERT_EQ(a.n_linhas(), 2u);
    EXPECT_EQ(
        a.celulas[0],
        (std::vector<celula>{std::string("CÓDIGO DARF"), std::string("PERCENTUAL"),
                             std::string("REGISTROS"), std::string("BASE"), std::string("IRRF")}));
    EXPECT_EQ(a.celulas[1],
              (std::vector<celula>{std::string("TOTAL"), celula{}, std::int64_t{0}, 0.0, 0.0}));
    EXPECT_EQ(a.formatos.at({1, 3}).numero, "#,##0.00");
    EXPECT_EQ(a.formatos.at({1, 4}).numero, "#,##0.00");
    EXPECT_FALSE(a.grafico);
    // The accented letter counts as one character: 11 plus 4 gives 15.
    EXPECT_EQ(a.larguras.at(0), 15.0);  // "CÓDIGO DARF" + 4
}

TEST(resumo_darf, aba_com_grupos_sem_correspondencia_total_e_grafico) {
    const xlsx::aba a = aba_resumo(resumir(casada({
        casado(6190, 0.048, 1000.0, 48.0),
        casado(0, 0.0, 10.0, 0.0),
        sem_par(7.5),
    })));
    ASSERT_EQ(a.n_linhas(), 5u);
    // Rows may go on past the fifth column with the hidden chart data, so only the visible part is
    // compared.
    const auto tabela = [&](std::size_t l) {
        return std::vector<celula>(a.celulas[l].begin(), a.celulas[l].begin() + 5);
    };
    EXPECT_EQ(tabela(1), (std::vector<celula>{std::int64_t{0}, 0.0, std::int64_t{1}, 10.0, 0.0}));
    EXPECT_EQ(tabela(2),
              (std::vector<celula>{std::int64_t{6190}, 0.048, std::int64_t{1}, 1000.0, 48.0}));
    EXPECT_EQ(a.celulas[3], (std::vector<celula>{std::string("SEM CORRESPONDÊNCIA"), celula{},
                                                 std::int64_t{1}, 7.5, celula{}}));
    // The total takes in the unmatched record: 1000 + 10 + 7.5 is 1017.5 over three records.
    EXPECT_EQ(a.celulas[4],
              (std::vector<celula>{std::string("TOTAL"), celula{}, std::int64_t{3}, 1017.5, 48.0}));
    EXPECT_EQ(a.formatos.at({2, 1}).numero, "0.00%");
    EXPECT_FALSE(a.formatos.count({3, 1}) || a.formatos.count({3, 4}));  // empty cells
    for (std::size_t c = 0; c < 5; ++c) {
        EXPECT_TRUE(a.formatos.at({0, c}).negrito);
        EXPECT_TRUE(a.formatos.at({4, c}).negrito);
        EXPECT_FALSE(a.formatos.count({2, c}) && a.formatos.at({2, c}).negrito);
    }
    // The filter leaves TOTAL out; the chart's data sits in two hidden columns.
    EXPECT_EQ(a.impressao.filtro, (xlsx::area{0, 0, 3, 4}));
    EXPECT_TRUE(a.impressao.paisagem);
    ASSERT_TRUE(a.grafico);
    EXPECT_EQ(a.grafico->titulo, "IRRF por código DARF");
    EXPECT_EQ(a.grafico->primeira_linha, 1u);
    EXPECT_EQ(a.grafico->ultima_linha, 1u);  // only 6190 has IRRF above zero
    // The chart rows are independent of the groups beside them: row 1 shows code 0 in the visible
    // columns but holds 6190 for the chart, with the code as text.
    EXPECT_EQ(a.em(1, a.grafico->coluna_categorias), celula{std::string("6190")});
    EXPECT_EQ(a.em(1, a.grafico->coluna_valores), celula{48.0});
    EXPECT_EQ(a.colunas_ocultas,
              (std::set<std::size_t>{a.grafico->coluna_categorias, a.grafico->coluna_valores}));
}

// Zeros pad the code to four digits, longer codes are not cut, and a minus sign comes on top of
// the four digits: -5 gives "-0005".
TEST(resumo_darf, codigo_com_quatro_digitos) {
    const std::pair<std::int64_t, const char*> casos[] = {
        {561, "0561"}, {0, "0000"}, {6190, "6190"}, {12345, "12345"}, {-5, "-0005"}};
    for (const auto& [codigo, texto] : casos) EXPECT_EQ(codigo_em_texto(codigo), texto);
}
