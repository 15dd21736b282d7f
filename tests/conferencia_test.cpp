/*
 * Checks the reconciliation table that construir_conferencia builds from extracted records and the
 * totals printed in the PDF. Each test makes its two inputs with registros and totais, and most
 * pass the result to conferir, which compares columns, row order and cells exactly. A supplier is
 * the pair of company and CNPJ. Its status is OK up to one cent of difference, DIVERGENTE beyond
 * that, and SEM TOTAL NO PDF when no printed total exists for the pair.
 */
#include "resultado/conferencia.h"

#include <gtest/gtest.h>

using namespace velmora;
using conferencia::construir_conferencia;

namespace {

tabela registros(std::vector<fornecedor> fs) {
    return tabela_de_registros(fs);
}

// The key is CNPJ first and company second, the reverse of the column order. A repeated key adds
// up instead of replacing: 30.30 given twice for the same supplier becomes 60.60.
totais_map totais(std::vector<std::tuple<std::string, std::string, double>> v) {
    totais_map m;
    for (auto& [cnpj, empresa, total] : v) m[{cnpj, empresa}] += total;
    return m;
}

struct linha_esperada {
    std::string empresa, cnpj;
    double extraido;
    // Left empty when the PDF has no total for the supplier; conferir then expects empty cells,
    // which are not the same as 0.0.
    std::optional<double> pdf, diferenca;
    std::string status;
};

void conferir(const tabela& t, const std::vector<linha_esperada>& esperado) {
    ASSERT_EQ(t.colunas, (std::vector<std::string>{"EMPRESA", "CNPJ", "TOTAL_EXTRAIDO", "TOTAL_PDF",
                                                   "DIFERENÇA", "STATUS"}));
    // Must hold before the loop, which indexes the rows by the expected count. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(t.linhas.size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        SCOPED_TRACE(esperado[i].empresa);
        const auto& l = t.linhas[i];
        const auto& e = esperado[i];
        EXPECT_EQ(l[0], celula{e.empresa});
        EXPECT_EQ(l[1], celula{e.cnpj});
        EXPECT_EQ(l[2], celula{e.extraido});
        EXPECT_EQ(l[3], e.pdf ? celula{*e.pdf} : celula{});
        EXPECT_EQ(l[4], e.diferenca ? celula{*e.diferenca} : celula{});
        EXPECT_EQ(l[5], celula{e.status});
    }
}

const std::string C1 = "12.345.678/0001-90";
const std::string C2 = "98.765.432/0001-10";

}  // namespace

TEST(conferencia, tolerancia_de_um_centavo_inclusive) {
    // The difference is extracted minus printed, rounded to cents. In binary 100.00 − 100.01 is
    // slightly beyond −0.01, so a test on the raw value would turn the first row into DIVERGENTE.
    const auto t =
        construir_conferencia(registros({{"A", C1, "S", 100.00}, {"B", C2, "S", 100.00}}),
                              totais({{C1, "A", 100.01}, {C2, "B", 100.02}}));
    conferir(
        t, {{"A", C1, 100.0, 100.01, -0.01, "OK"}, {"B", C2, 100.0, 100.02, -0.02, "DIVERGENTE"}});
}

TEST(conferencia, soma_arredondada_uma_vez) {
    // The services of one supplier fold into a single row. Cells are compared exactly, so the sum
    // has to be rounded to cents to equal 60.6.
    const auto t = construir_conferencia(
        registros({{"A", C1, "X", 10.10}, {"A", C1, "Y", 20.20}, {"A", C1, "Z", 30.30}}),
        totais({{C1, "A", 30.30}, {C1, "A", 30.30}}));  // two printed totals are summed
    conferir(t, {{"A", C1, 60.6, 60.6, 0.0, "OK"}});
    EXPECT_NE(10.10 + 20.20 + 30.30, 60.6);  // the unrounded sum is not the cent value
}

TEST(conferencia, nome_e_cnpj_juntos_formam_o_fornecedor) {
    const auto t = construir_conferencia(
        registros(
            {{"ALFA LTDA", C1, "S", 5.0}, {"ALFA LTDA.", C1, "S", 7.0}, {"BETA", C2, "S", 1.0}}),
        totais({{C1, "ALFA LTDA", 5.0}, {C2, "Beta", 1.0}}));  // "Beta" differs in letter case
    // Both parts of the key must match to the letter: the final full stop in "ALFA LTDA." is
    // enough to leave it without a printed total.
    conferir(t, {{"ALFA LTDA", C1, 5.0, 5.0, 0.0, "OK"},
                 {"ALFA LTDA.", C1, 7.0, std::nullopt, std::nullopt, "SEM TOTAL NO PDF"},
                 {"BETA", C2, 1.0, std::nullopt, std::nullopt, "SEM TOTAL NO PDF"},
                 // printed but never extracted: shows up as missing money
                 {"Beta", C2, 0.0, 1.0, -1.0, "DIVERGENTE"}});
}

TEST(conferencia, fornecedor_impresso_sem_registros_aparece) {
    const auto t = construir_conferencia(
        registros({{"MEIO", C1, "S", 10.0}}),
        totais(
            {{C1, "MEIO", 10.0}, {C2, "ZERO", 0.01}, {C2, "AUSENTE", 1234.56}, {C2, "NULO", 0.0}}));
    // Rows come out by company name, not in input order. A printed 0.00 still counts as a total,
    // so NULO is OK rather than SEM TOTAL NO PDF, and ZERO is OK because one cent is within the
    // tolerance.
    conferir(t, {{"AUSENTE", C2, 0.0, 1234.56, -1234.56, "DIVERGENTE"},
                 {"MEIO", C1, 10.0, 10.0, 0.0, "OK"},
                 {"NULO", C2, 0.0, 0.0, 0.0, "OK"},
                 {"ZERO", C2, 0.0, 0.01, -0.01, "OK"}});
}

TEST(conferencia, ordem_por_pontos_de_codigo) {
    const auto t = construir_conferencia(registros({{"ávila", C1, "S", 1.0},
                                                    {"Ávila", C1, "S", 1.0},
                                                    {"alfa", C1, "S", 1.0},
                                                    {"Zeta", C1, "S", 1.0},
                                                    {"Zeta", "11.111.111/0001-11", "S", 1.0}}),
                                         {});
    std::vector<std::string> ordem;
    for (const auto& l : t.linhas)
        ordem.push_back(std::get<texto_compartilhado>(l[0]).str() + "|" +
                        std::get<texto_compartilhado>(l[1]).str());
    // No locale is involved: Z (U+005A) comes before a (U+0061), then Á (U+00C1) and á (U+00E1).
    // Equal names are ordered by CNPJ.
    EXPECT_EQ(ordem, (std::vector<std::string>{"Zeta|11.111.111/0001-11", "Zeta|" + C1,
                                               "alfa|" + C1, "Ávila|" + C1, "ávila|" + C1}));
    for (const auto& l : t.linhas) EXPECT_EQ(l[5], celula{std::string("SEM TOTAL NO PDF")});
}

TEST(conferencia, tabela_vazia_tem_as_seis_colunas) {
    conferir(construir_conferencia(registros({}), {}), {});
}

TEST(conferencia, linha_sem_empresa_ou_cnpj_nao_forma_grupo) {
    tabela t = registros({{"A", C1, "S", 1.0}});
    // Neither this 2.0 nor the 3.0 of the next row may reach supplier A, whose total stays 1.0.
    t.linhas.push_back({celula{}, celula{C1}, celula{}, celula{2.0}});
    t.linhas.push_back({celula{std::string("A")}, celula{}, celula{}, celula{3.0}});
    conferir(construir_conferencia(t, {}),
             {{"A", C1, 1.0, std::nullopt, std::nullopt, "SEM TOTAL NO PDF"}});
}
