/*
 * Checks how rows of sheet IRRF and dated amounts of sheet "Origem" become payments, each carrying
 * either what a declaration needs or the reasons that keep it out. The helpers build both sheets
 * in memory: registro makes a row, irrf puts the headings over the rows, valor makes an amount,
 * and planilha joins the two sides. da_planilha then pairs them by company, CNPJ and service and
 * looks up the natureza in a percentages table. The last test goes through real xlsx files
 * instead, so ler_planilha and its column checks run before da_planilha.
 */
#include "reinf/pagamentos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "apoio_reinf.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "correspondencia/gerar_percentuais.h"
#include "extracao/origem.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/resultado.h"

using namespace velmora;
using namespace velmora::pagamentos;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;

namespace {

const std::string OUTROS = "OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA";
// Both check digits hold: the weighted sum of the first twelve digits is 66, which leaves 0 modulo
// 11, and that of the first thirteen is 78, which leaves 1; both remainders give digit 0. Changing
// the ending to 01 is therefore enough to make it invalid.
const std::string CNPJ_OK = "11.000.018/0001-00";
const data_hora MAIO_3 = teste::dia(2021, 5, 3);

celula t(const std::string& s) {
    return celula{s};
}

// One row of sheet IRRF as the run writes it.
std::vector<celula> registro(const std::string& empresa, const std::string& cnpj,
                             const std::string& servico, double valor, const std::string& canonico,
                             double percentual, std::int64_t codigo, const std::string& revisao) {
    // A missing CNPJ becomes an empty cell, not a cell holding empty text.
    std::vector<celula> l{t(empresa), cnpj.empty() ? celula{} : t(cnpj), t(servico), valor};
    if (canonico.empty()) {
        // No canonical service means an unmatched row: the rate, code and review arguments are
        // ignored and the flag is fixed at "S".
        l.insert(l.end(), {celula{}, 50.0, celula{}, celula{}, celula{}, t("S"), celula{}});
    } else {
        // The tax is rounded to cents on the row's whole value: 300.00 × 0.048 gives 14.40. Both
        // branches add seven cells to the first four, filling the eleven columns.
        l.insert(l.end(), {t(canonico), 100.0, percentual, codigo,
                           numeros::arredondar2(valor * percentual), t(revisao), celula{}});
    }
    return l;
}

tabela irrf(std::vector<std::vector<celula>> linhas) {
    tabela r;
    // The order must follow the cells that registro pushes, since headings and cells are tied by
    // position alone.
    r.colunas = {"EMPRESA",      "CNPJ",       "SERVIÇO",     "VALOR", "SERVICO_CANONICO",
                 "SIMILARIDADE", "PERCENTUAL", "CODIGO_DARF", "IRRF",  "REVISAO",
                 "OBSERVACAO"};
    r.linhas = std::move(linhas);
    return r;
}

// One amount of sheet "Origem".
contribuicao valor(const std::string& empresa, const std::string& cnpj, const std::string& servico,
                   std::optional<data_hora> data, double v, bool total_impresso = false) {
    contribuicao c;
    c.empresa = empresa;
    c.cnpj = cnpj;
    // A printed total belongs to no service, so the service argument is dropped for it.
    c.servico = total_impresso ? std::string() : servico;
    c.total_impresso = total_impresso;
    c.data = data;
    c.valor = v;
    return c;
}

const tabela& percentuais() {
    // Built on first use and then shared by the tests, which get it as const and so cannot affect
    // one another.
    static const tabela p = gerar_percentuais::tabela_percentuais();
    return p;
}

// Always sets origem, even to an empty list; a workbook without that sheet has to be built by
// hand.
planilha_resultado planilha(tabela i, std::vector<contribuicao> o) {
    planilha_resultado p;
    p.caminho = "resultados/x_irrf.xlsx";
    p.irrf = std::move(i);
    p.origem = std::move(o);
    return p;
}

}  // namespace

TEST(pagamentos, cada_valor_da_origem_com_o_registro_a_data_a_natureza_e_o_irrf) {
    const auto ps = da_planilha(
        planilha(
            irrf({registro("ALFA", CNPJ_OK, "serv. terceiros", 300.0, OUTROS, 0.048, 6190, "N"),
                  registro("ALFA", CNPJ_OK, "material", 10.35, "MATERIAL DE CONSUMO", 0.012, 6147,
                           "N")}),
            {valor("ALFA", CNPJ_OK, "serv. terceiros", teste::dia(2021, 5, 16), 100.0),
             valor("ALFA", CNPJ_OK, "material", teste::dia(2021, 5, 16), 10.35),
             valor("ALFA", CNPJ_OK, "serv. terceiros", teste::dia(2021, 6, 24), 200.0),
             valor("ALFA", CNPJ_OK, "", std::nullopt, 310.35, true)}),
        percentuais());
    // Four amounts give three payments: the printed total of 310.35 repeats 300.00 + 10.35 and
    // must not be counted again. The payments keep the order of "Origem", not that of the records.
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].planilha, "x_irrf.xlsx");
    EXPECT_EQ(ps[0].fornecedor, "ALFA");
    EXPECT_EQ(ps[0].cnpj_digitos(), "11000018000100");
    EXPECT_EQ(ps[0].servico, "serv. terceiros");
    EXPECT_EQ(ps[0].servico_canonico, OUTROS);
    EXPECT_EQ(ps[0].natureza, "17099");
    EXPECT_EQ(ps[0].codigo_darf, "6190");
    EXPECT_EQ(ps[0].data, teste::dia(2021, 5, 16));
    // The tax is worked out per amount, not copied from the record: 100.00 and 200.00 at 4.8 %
    // give 4.80 and 9.60, which together make the record's 14.40.
    EXPECT_EQ(ps[0].irrf, 4.80);
    EXPECT_TRUE(ps[0].declaravel());
    EXPECT_EQ(ps[1].natureza, "17009");
    EXPECT_EQ(ps[1].codigo_darf, "6147");
    EXPECT_EQ(ps[1].irrf, 0.12);  // 10.35 × 1.2 % = 0.1242, withheld as 0.12
    EXPECT_EQ(ps[2].data, teste::dia(2021, 6, 24));
    EXPECT_EQ(ps[2].irrf, 9.60);
}

TEST(pagamentos, por_que_cada_registro_nao_e_declarado) {
    struct caso {
        std::vector<celula> reg;
        std::vector<std::string> motivos;
    };
    // Each record is paired with one dated amount of the same 10.00, so neither the date nor the
    // sum can add a reason of its own. The last case shows that reasons accumulate, in a fixed
    // order with the CNPJ before the service.
    const caso casos[]{
        {registro("SEM CNPJ", "", "x", 10.0, OUTROS, 0.048, 6190, "N"), {MOTIVO_SEM_CNPJ}},
        {registro("CNPJ ERRADO", "11.000.018/0001-01", "x", 10.0, OUTROS, 0.048, 6190, "N"),
         {MOTIVO_CNPJ_INVALIDO}},
        // Unmatched rows are always flagged "S": the missing service is the one reason.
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
        // The amount must carry the same CNPJ as the record, with empty text standing for the
        // empty cell, or the two would not pair up.
        const std::string cnpj = vazia(c.reg[1]) ? "" : texto_de(c.reg[1]);
        const auto ps = da_planilha(
            planilha(irrf({c.reg}), {valor(texto_de(c.reg[0]), cnpj, "x", MAIO_3, 10.0)}),
            percentuais());
        // A payment that cannot be declared is still returned with its value, not dropped.
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].motivos, c.motivos);
        EXPECT_DOUBLE_EQ(ps[0].valor, 10.0);
    }
}

TEST(pagamentos, valores_sem_data_e_origem_que_nao_confere) {
    const auto ps = da_planilha(
        planilha(irrf({registro("A", CNPJ_OK, "x", 20.0, OUTROS, 0.048, 6190, "N"),
                       registro("B", CNPJ_OK, "y", 99.0, OUTROS, 0.048, 6190, "N"),
                       registro("C", CNPJ_OK, "z", 5.0, OUTROS, 0.048, 6190, "N"),
                       registro("D", CNPJ_OK, "w", 0.0, OUTROS, 0.048, 6190, "N")}),
                 {
                     valor("A", CNPJ_OK, "x", std::nullopt, 10.0),            // no date
                     valor("A", CNPJ_OK, "x", teste::dia(2005, 5, 3), 10.0),  // before 2010
                     valor("B", CNPJ_OK, "y", MAIO_3, 90.0),                  // B says 99.00
                     valor("X", CNPJ_OK, "x", MAIO_3, 1.0),                   // no record
                 }),
        percentuais());
    // Four amounts come first, in their own order, then the record of C that no amount claimed.
    // A's two amounts add up to its 20.00, so their dates are the sole reason; B's 90.00 falls
    // short of 99.00.
    ASSERT_EQ(ps.size(), 5u);
    EXPECT_THAT(ps[0].motivos, ElementsAre(MOTIVO_SEM_DATA));
    EXPECT_THAT(ps[1].motivos, ElementsAre(MOTIVO_DATA_FORA));
    EXPECT_THAT(ps[2].motivos, ElementsAre(MOTIVO_SOMA_DIFERENTE));
    EXPECT_THAT(ps[3].motivos, ElementsAre(MOTIVO_SEM_REGISTRO));
    // Without a record there is no rate, so the tax is absent rather than zero.
    EXPECT_FALSE(ps[3].irrf);
    // C has no amount on "Origem": the record is one undated amount; D, of 0, is nothing.
    EXPECT_EQ(ps[4].fornecedor, "C");
    // Although this payment has no date either, the missing origin is the one reason given.
    EXPECT_THAT(ps[4].motivos, ElementsAre(MOTIVO_SEM_ORIGEM));
    EXPECT_EQ(ps[4].irrf, 0.24);
}

TEST(pagamentos, planilha_sem_a_aba_origem) {
    planilha_resultado p;
    p.caminho = "r.xlsx";
    // origem stays unset here, unlike an empty list: the record itself becomes one undated payment
    // of 30.00, the reason is the missing date, and the tax is 30.00 × 0.048 = 1.44.
    p.irrf = irrf({registro("A", CNPJ_OK, "x", 30.0, OUTROS, 0.048, 6190, "N")});
    const auto ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_THAT(ps[0].motivos, ElementsAre(MOTIVO_SEM_DATA));
    EXPECT_DOUBLE_EQ(ps[0].valor, 30.0);
    EXPECT_EQ(ps[0].irrf, 1.44);
}

TEST(pagamentos, natureza_vem_da_tabela_de_percentuais) {
    std::vector<std::vector<celula>> regs;
    std::vector<contribuicao> vals;
    for (const std::string n : {"A", "B", "C", "D"}) {
        // The canonical name ("A1") differs from the service as read ("A"), so the natureza can be
        // found only through the canonical one.
        regs.push_back(registro(n, CNPJ_OK, n, 10.0, n + "1", 0.048, 6190, "N"));
        vals.push_back(valor(n, CNPJ_OK, n, MAIO_3, 10.0));
    }
    // A natureza set by the user: as text, as a number, missing, and of four digits.
    tabela pct;
    pct.colunas = {"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF", "NATUREZA DO RENDIMENTO"};
    // Blanks around the text are ignored and a numeric cell is accepted as well, while an empty
    // cell and a four-digit code give two different reasons.
    pct.linhas = {{t("A1"), 0.048, std::int64_t{6190}, t(" 17032 ")},
                  {t("B1"), 0.048, std::int64_t{6190}, std::int64_t{17031}},
                  {t("C1"), 0.048, std::int64_t{6190}, celula{}},
                  {t("D1"), 0.048, std::int64_t{6190}, t("1703")}};
    const auto p = planilha(irrf(regs), vals);
    const auto ps = da_planilha(p, pct);
    ASSERT_EQ(ps.size(), 4u);
    EXPECT_EQ(ps[0].natureza, "17032");
    EXPECT_EQ(ps[1].natureza, "17031");
    EXPECT_THAT(ps[2].motivos, ElementsAre(MOTIVO_SEM_NATUREZA));
    EXPECT_THAT(ps[3].motivos, ElementsAre(MOTIVO_NATUREZA_INVALIDA));

    // Dropping the heading alone makes the column unknown, although the rows keep their fourth
    // cell. That fails the whole call instead of marking each payment.
    pct.colunas.pop_back();
    EXPECT_THAT([&] { da_planilha(p, pct); },
                ThrowsMessage<erro>(HasSubstr("não tem a coluna \"NATUREZA DO RENDIMENTO\"")));
}

TEST(pagamentos, planilha_de_resultado_lida_do_disco) {
    teste::pasta_temporaria tmp;
    // "Origem" as the run writes it; one written before amounts had dates, without DATA.
    xlsx::salvar(
        "r.xlsx",
        {xlsx::aba_de_tabela(resultado::ABA_IRRF,
                             irrf({registro("A", CNPJ_OK, "x", 10.0, OUTROS, 0.048, 6190, "N")})),
         origem::aba_origem({valor("A", CNPJ_OK, "x", MAIO_3, 10.0)}, {})});
    const auto p = ler_planilha("r.xlsx");
    EXPECT_TRUE(p.origem);
    // The file has just the two sheets written above, so the information part is absent, and
    // reading it is no error.
    EXPECT_FALSE(p.informacoes);
    const auto ps = da_planilha(p, percentuais());
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].data, MAIO_3);
    EXPECT_THAT(ps[0].motivos, IsEmpty());

    tabela antiga;
    antiga.colunas = {"EMPRESA", "CNPJ", "SERVIÇO", "PÁGINA", "LINHA", "TEXTO", "VALOR"};
    antiga.linhas = {{t("A"), t(CNPJ_OK), t("x"), std::int64_t{1}, std::int64_t{3}, t("l"), 10.0}};
    xlsx::salvar(
        "antiga.xlsx",
        {xlsx::aba_de_tabela(resultado::ABA_IRRF,
                             irrf({registro("A", CNPJ_OK, "x", 10.0, OUTROS, 0.048, 6190, "N")})),
         xlsx::aba_de_tabela(origem::ABA_ORIGEM, antiga)});
    const auto velha = da_planilha(ler_planilha("antiga.xlsx"), percentuais());
    ASSERT_EQ(velha.size(), 1u);
    // The amount is still read and still matches the record's 10.00; only its date is lost.
    EXPECT_THAT(velha[0].motivos, ElementsAre(MOTIVO_SEM_DATA));

    tabela sem_revisao = irrf({});
    // Index 9 is REVISAO. The table has no rows, so removing a heading leaves no cells out of
    // step.
    sem_revisao.colunas.erase(sem_revisao.colunas.begin() + 9);
    xlsx::salvar("outra.xlsx", {xlsx::aba_de_tabela(resultado::ABA_IRRF, sem_revisao)});
    // The missing column is reported while reading, before any payment is built, and the message
    // names both file and column.
    EXPECT_THAT([] { ler_planilha("outra.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("'outra.xlsx' não tem a coluna \"REVISAO\"")));
    // Here the sheet name itself is wrong, and the error must still name the file.
    xlsx::salvar("sem_irrf.xlsx", {xlsx::aba_de_tabela("Planilha1", sem_revisao)});
    EXPECT_THAT([] { ler_planilha("sem_irrf.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("sem_irrf.xlsx")));
}
