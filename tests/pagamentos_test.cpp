#include "reinf/pagamentos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/origem.h"
#include "resultado/resultado.h"

using namespace velmora;
using namespace velmora::pagamentos;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;

namespace {

const std::string OUTROS = "OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA";
const std::string CNPJ_OK = "11.000.018/0001-00";

celula t(const std::string& s) {
    return celula{s};
}
// The serial of a day, as a date cell.
celula dia(year_month_day d) {
    return data_hora{double((sys_days{d} - sys_days{year{1899} / December / 30}).count())};
}

// One row of sheet IRRF as the run writes it.
std::vector<celula> registro(const std::string& empresa, const std::string& cnpj,
                             const std::string& servico, double valor, const std::string& canonico,
                             double percentual, std::int64_t codigo, const std::string& revisao) {
    std::vector<celula> l{t(empresa), cnpj.empty() ? celula{} : t(cnpj), t(servico), valor};
    if (canonico.empty()) {
        l.insert(l.end(), {celula{}, 50.0, celula{}, celula{}, celula{}, t("S"), celula{}});
    } else {
        l.insert(l.end(), {t(canonico), 100.0, percentual, codigo,
                           numeros::arredondar2(valor * percentual), t(revisao), celula{}});
    }
    return l;
}

tabela irrf(std::vector<std::vector<celula>> linhas) {
    tabela r;
    r.colunas = {"EMPRESA",      "CNPJ",       "SERVIÇO",     "VALOR", "SERVICO_CANONICO",
                 "SIMILARIDADE", "PERCENTUAL", "CODIGO_DARF", "IRRF",  "REVISAO",
                 "OBSERVACAO"};
    r.linhas = std::move(linhas);
    return r;
}

// Sheet "Origem" with its DATA column, as the run writes it once every amount is dated.
tabela aba_origem(std::vector<std::vector<celula>> linhas) {
    tabela r;
    r.colunas = {"EMPRESA", "CNPJ", "SERVIÇO", "PÁGINA", "DATA", "LINHA", "TEXTO", "VALOR"};
    r.linhas = std::move(linhas);
    return r;
}

std::vector<celula> linha_origem(const std::string& empresa, const std::string& cnpj,
                                 const std::string& servico, celula data, double valor) {
    return {t(empresa), cnpj.empty() ? celula{} : t(cnpj),
            t(servico), std::int64_t{1},
            data,       std::int64_t{5},
            t("texto"), valor};
}

const tabela& percentuais() {
    static const tabela p = gerar_percentuais::tabela_percentuais();
    return p;
}

}  // namespace

TEST(pagamentos, cada_valor_da_origem_com_o_registro_a_data_a_natureza_e_o_irrf) {
    planilha_resultado p;
    p.caminho = "resultados/x_irrf.xlsx";
    p.irrf = irrf(
        {registro("ALFA", CNPJ_OK, "serv. terceiros", 300.0, OUTROS, 0.048, 6190, "N"),
         registro("ALFA", CNPJ_OK, "material", 10.35, "MATERIAL DE CONSUMO", 0.012, 6147, "N")});
    p.origem = aba_origem({
        linha_origem("ALFA", CNPJ_OK, "serv. terceiros", dia(2021y / May / 16), 100.0),
        linha_origem("ALFA", CNPJ_OK, "material", dia(2021y / May / 16), 10.35),
        linha_origem("ALFA", CNPJ_OK, "serv. terceiros", t("24/06/2021"), 200.0),
        linha_origem("ALFA", CNPJ_OK, origem::TOTAL_IMPRESSO, celula{}, 310.35),
    });
    const auto ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].planilha, "x_irrf.xlsx");
    EXPECT_EQ(ps[0].fornecedor, "ALFA");
    EXPECT_EQ(ps[0].cnpj_digitos(), "11000018000100");
    EXPECT_EQ(ps[0].servico, "serv. terceiros");
    EXPECT_EQ(ps[0].servico_canonico, OUTROS);
    EXPECT_EQ(ps[0].natureza, "17099");
    EXPECT_EQ(ps[0].codigo_darf, "6190");
    EXPECT_EQ(ps[0].data, 2021y / May / 16);
    EXPECT_EQ(ps[0].irrf, 4.80);
    EXPECT_TRUE(ps[0].declaravel());
    EXPECT_EQ(ps[1].natureza, "17009");
    EXPECT_EQ(ps[1].codigo_darf, "6147");
    EXPECT_EQ(ps[1].irrf, 0.12);  // 10.35 × 1.2 % = 0.1242, withheld as 0.12
    EXPECT_EQ(ps[2].data, 2021y / June / 24);
    EXPECT_EQ(ps[2].irrf, 9.60);
}

TEST(pagamentos, por_que_cada_registro_nao_e_declarado) {
    struct caso {
        std::vector<celula> reg;
        std::vector<std::string> motivos;
    };
    const caso casos[]{
        {registro("SEM CNPJ", "", "x", 10.0, OUTROS, 0.048, 6190, "N"), {MOTIVO_SEM_CNPJ}},
        {registro("CNPJ ERRADO", "11.000.018/0001-01", "x", 10.0, OUTROS, 0.048, 6190, "N"),
         {MOTIVO_CNPJ_INVALIDO}},
        {registro("SEM SERVIÇO", CNPJ_OK, "x", 10.0, "", 0, 0, ""), {MOTIVO_SEM_SERVICO}},
        {registro("FOLHA", CNPJ_OK, "x", 10.0, "SALÁRIO", 0.0, 0, "N"), {MOTIVO_SEM_RETENCAO}},
        {registro("REVISAR", CNPJ_OK, "x", 10.0, "SEGUROS EM GERAL", 0.024, 6188, "S"),
         {MOTIVO_REVISAO}},
        {registro("FORA", CNPJ_OK, "x", 10.0, "SERVIÇO QUE A TABELA NÃO TEM", 0.048, 6190, "N"),
         {MOTIVO_FORA_DA_TABELA}},
        {registro("TUDO", "", "x", 10.0, "", 0, 0, ""), {MOTIVO_SEM_CNPJ, MOTIVO_SEM_SERVICO}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(texto_de(c.reg[0]));
        planilha_resultado p;
        p.caminho = "r.xlsx";
        p.irrf = irrf({c.reg});
        p.origem =
            aba_origem({linha_origem(texto_de(c.reg[0]), vazia(c.reg[1]) ? "" : texto_de(c.reg[1]),
                                     "x", dia(2021y / May / 3), 10.0)});
        const auto ps = da_planilha(p, percentuais());
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].motivos, c.motivos);
        EXPECT_DOUBLE_EQ(ps[0].valor, 10.0);
    }
}

TEST(pagamentos, valores_sem_data_e_origem_que_nao_confere) {
    planilha_resultado p;
    p.caminho = "r.xlsx";
    p.irrf = irrf({registro("A", CNPJ_OK, "x", 30.0, OUTROS, 0.048, 6190, "N"),
                   registro("B", CNPJ_OK, "y", 99.0, OUTROS, 0.048, 6190, "N"),
                   registro("C", CNPJ_OK, "z", 5.0, OUTROS, 0.048, 6190, "N"),
                   registro("D", CNPJ_OK, "w", 0.0, OUTROS, 0.048, 6190, "N")});
    p.origem = aba_origem({
        linha_origem("A", CNPJ_OK, "x", celula{}, 10.0),              // no date
        linha_origem("A", CNPJ_OK, "x", dia(2005y / May / 3), 10.0),  // outside the years
        linha_origem("A", CNPJ_OK, "x", t("31/02/2021"), 10.0),       // no such day
        linha_origem("B", CNPJ_OK, "y", dia(2021y / May / 3), 90.0),  // B says 99.00
        linha_origem("X", CNPJ_OK, "x", dia(2021y / May / 3), 1.0),   // no record
    });
    const auto ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 6u);
    EXPECT_THAT(ps[0].motivos, ElementsAre(MOTIVO_SEM_DATA));
    EXPECT_THAT(ps[1].motivos, ElementsAre(MOTIVO_DATA_FORA));
    EXPECT_THAT(ps[2].motivos, ElementsAre(MOTIVO_SEM_DATA));
    EXPECT_THAT(ps[3].motivos, ElementsAre(MOTIVO_SOMA_DIFERENTE));
    EXPECT_THAT(ps[4].motivos, ElementsAre(MOTIVO_SEM_REGISTRO));
    EXPECT_FALSE(ps[4].irrf);
    // C has no amount on "Origem": the record is one undated amount; D, of 0, is nothing.
    EXPECT_EQ(ps[5].fornecedor, "C");
    EXPECT_THAT(ps[5].motivos, ElementsAre(MOTIVO_SEM_ORIGEM));
    EXPECT_EQ(ps[5].irrf, 0.24);
}

TEST(pagamentos, planilha_de_antes_das_datas) {
    // A workbook written before "Origem" had its DATA column: every amount is undated; one
    // written before "Origem" existed: every record is one undated amount.
    planilha_resultado p;
    p.caminho = "r.xlsx";
    p.irrf = irrf({registro("A", CNPJ_OK, "x", 30.0, OUTROS, 0.048, 6190, "N")});
    tabela o = aba_origem({linha_origem("A", CNPJ_OK, "x", dia(2021y / May / 3), 30.0)});
    o.colunas.erase(o.colunas.begin() + 4);
    o.linhas[0].erase(o.linhas[0].begin() + 4);
    p.origem = o;
    auto ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_THAT(ps[0].motivos, ElementsAre(MOTIVO_SEM_DATA));
    p.origem.reset();
    ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_THAT(ps[0].motivos, ElementsAre(MOTIVO_SEM_DATA));
    EXPECT_DOUBLE_EQ(ps[0].valor, 30.0);
}

TEST(pagamentos, natureza_vem_da_tabela_de_percentuais) {
    planilha_resultado p;
    p.caminho = "r.xlsx";
    p.irrf = irrf({registro("A", CNPJ_OK, "x", 10.0, "A1", 0.048, 6190, "N"),
                   registro("B", CNPJ_OK, "y", 10.0, "B1", 0.048, 6190, "N"),
                   registro("C", CNPJ_OK, "z", 10.0, "C1", 0.048, 6190, "N"),
                   registro("D", CNPJ_OK, "w", 10.0, "D1", 0.048, 6190, "N")});
    p.origem = aba_origem({linha_origem("A", CNPJ_OK, "x", dia(2021y / May / 3), 10.0),
                           linha_origem("B", CNPJ_OK, "y", dia(2021y / May / 3), 10.0),
                           linha_origem("C", CNPJ_OK, "z", dia(2021y / May / 3), 10.0),
                           linha_origem("D", CNPJ_OK, "w", dia(2021y / May / 3), 10.0)});
    // A natureza set by the user: as text, as a number, missing, and of four digits.
    tabela pct;
    pct.colunas = {"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF", "NATUREZA DO RENDIMENTO"};
    pct.linhas = {{t("A1"), 0.048, std::int64_t{6190}, t(" 17032 ")},
                  {t("B1"), 0.048, std::int64_t{6190}, std::int64_t{17031}},
                  {t("C1"), 0.048, std::int64_t{6190}, celula{}},
                  {t("D1"), 0.048, std::int64_t{6190}, t("1703")}};
    const auto ps = da_planilha(p, pct);
    ASSERT_EQ(ps.size(), 4u);
    EXPECT_EQ(ps[0].natureza, "17032");
    EXPECT_EQ(ps[1].natureza, "17031");
    EXPECT_THAT(ps[2].motivos, ElementsAre(MOTIVO_SEM_NATUREZA));
    EXPECT_THAT(ps[3].motivos, ElementsAre(MOTIVO_NATUREZA_INVALIDA));

    pct.colunas.pop_back();
    EXPECT_THAT([&] { da_planilha(p, pct); },
                ThrowsMessage<erro>(HasSubstr("não tem a coluna \"NATUREZA DO RENDIMENTO\"")));
}

TEST(pagamentos, datas_das_celulas) {
    EXPECT_EQ(data_de(dia(2021y / May / 16)), 2021y / May / 16);
    EXPECT_EQ(data_de(data_hora{44332.75}), 2021y / May / 16);  // the time of day aside
    EXPECT_EQ(data_de(std::int64_t{44332}), 2021y / May / 16);
    EXPECT_EQ(data_de(t(" 16/05/2021 ")), 2021y / May / 16);
    for (const celula& c : {celula{}, t(""), t("2021-05-16"), t("16/5/2021"), t("29/02/2021"),
                            celula{-1.0}, celula{true}})
        EXPECT_FALSE(data_de(c)) << texto_de(c);
    EXPECT_EQ(data_br(2021y / May / 6), "06/05/2021");
    EXPECT_EQ(competencia(2021y / May / 6), "2021-05");
}

TEST(pagamentos, planilha_de_resultado_lida_do_disco) {
    teste::pasta_temporaria tmp;
    xlsx::salvar(
        "r.xlsx",
        {xlsx::aba_de_tabela(resultado::ABA_IRRF,
                             irrf({registro("A", CNPJ_OK, "x", 10.0, OUTROS, 0.048, 6190, "N")})),
         xlsx::aba_de_tabela(
             origem::ABA_ORIGEM,
             aba_origem({linha_origem("A", CNPJ_OK, "x", dia(2021y / May / 3), 10.0)}))});
    const auto p = ler_planilha("r.xlsx");
    EXPECT_TRUE(p.origem);
    EXPECT_FALSE(p.informacoes);
    const auto ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].data, 2021y / May / 3);
    EXPECT_THAT(ps[0].motivos, IsEmpty());

    tabela sem_revisao = irrf({});
    sem_revisao.colunas.erase(sem_revisao.colunas.begin() + 9);
    xlsx::salvar("outra.xlsx", {xlsx::aba_de_tabela(resultado::ABA_IRRF, sem_revisao)});
    EXPECT_THAT([] { ler_planilha("outra.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("'outra.xlsx' não tem a coluna \"REVISAO\"")));
    xlsx::salvar("sem_irrf.xlsx", {xlsx::aba_de_tabela("Planilha1", sem_revisao)});
    EXPECT_THAT([] { ler_planilha("sem_irrf.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("sem_irrf.xlsx")));
}
