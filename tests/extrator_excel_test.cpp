/*
 * Checks how an expense spreadsheet becomes supplier records, with the origin of each amount and a
 * list of the rows left out. Most tests write a one-sheet workbook, pass its path to
 * extrair_fornecedores and compare the result, the printed summary or the text of the erro thrown.
 * The workbook is written under a relative name, so a pasta_temporaria has to exist before
 * planilha is called. Row numbers in results and messages are those of the sheet, with the header
 * as row 1.
 */
#include "extracao/extrator_excel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio.h"
#include "base/datas.h"
#include "base/erro.h"
#include "extracao/acumulacao.h"
#include "extracao/extrator_excel_interno.h"
#include "planilhas/xlsx_escrita.h"

using namespace velmora;
using namespace velmora::extrator_excel;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

// C1 has the 14-digit form that _is_cnpj accepts below; an 11-digit id is refused there and its
// row is skipped.
const std::string C1 = "12.345.678/0001-90";
const std::string C2 = "98.765.432/0001-10";

// Writes a one-sheet workbook whose first row is `cabecalho` and returns its path.
std::string planilha(const std::vector<celula>& cabecalho,
                     const std::vector<std::vector<celula>>& linhas,
                     const std::string& nome = "despesas.xlsx") {
    xlsx::aba a;
    a.nome = "Despesas";
    // The header goes in first, so linhas[i] lands on sheet row i + 2. The row numbers expected by
    // the tests depend on this.
    a.celulas.push_back(cabecalho);
    for (const auto& l : linhas) a.celulas.push_back(l);
    xlsx::salvar(nome, {a});
    return nome;
}

// Makes every title a text cell. A header that needs a cell of another type, such as a number, has
// to be written out by hand.
std::vector<celula> cab(std::vector<std::string> nomes) {
    std::vector<celula> r;
    for (auto& n : nomes) r.emplace_back(n);
    return r;
}

// The four required columns, in the order that L takes its cells. Tests that need a date column
// append it to a copy.
const std::vector<celula> PADRAO = cab({"Credor", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)"});

// One data row under PADRAO: supplier, tax id, kind of expense, amount. The cells are matched to
// titles by position, so the argument order matters.
std::vector<celula> L(celula a, celula b, celula c, celula d) {
    return {a, b, c, d};
}
// Turns a literal into a std::string first, so that the cell built from it holds text.
celula T(std::string s) {
    return s;
}

}  // namespace

// The code before the first separator is dropped only when it starts with a digit and a hyphen or
// en dash follows it. Only one prefix goes, so "3 - 4 - X" keeps "4 - X". Runs of white space
// become one space, and a text with nothing left, like an empty cell, gives "SEM DESCRIÇÃO".
TEST(extrator_excel, limpar_natureza) {
    struct caso {
        celula entrada;
        std::string esperado;
    };
    const caso casos[] = {
        {T("3.3.90.39 - Outros Serviços de Terceiros - PJ"), "Outros Serviços de Terceiros - PJ"},
        {T("339039 – Material de consumo"), "Material de consumo"},
        {T("3.3.90.39 Outros"), "3.3.90.39 Outros"},
        {T("3.3.90.39 -"), "SEM DESCRIÇÃO"},
        {T("3.3.90.39 — Em dash não separa"), "3.3.90.39 — Em dash não separa"},
        {T("3 - 4 - X"), "4 - X"},
        {T("  Serviços   de\tlimpeza  "), "Serviços de limpeza"},
        {T("   "), "SEM DESCRIÇÃO"},
        {celula{}, "SEM DESCRIÇÃO"},
        {T("-3 - X"), "-3 - X"},  // a prefix starts with a digit
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(_limpar_natureza(c.entrada), c.esperado);
    }
    EXPECT_TRUE(_is_cnpj(C1));
    EXPECT_FALSE(_is_cnpj("123.456.789-01"));
}

// The map leads from a normalised title to the title as the sheet has it, and the answer is the
// latter, outer spaces included. "CNPJ" sorts before "CPF/CNPJ" in the map, so the first query
// shows that the order of the candidates decides, not that of the map.
TEST(extrator_excel, encontrar_coluna_pela_ordem_dos_candidatos) {
    const std::map<std::string, std::string> m{{"CNPJ", "cnpj"}, {"CPF/CNPJ", " Cpf/Cnpj "}};
    EXPECT_EQ(_encontrar_coluna(m, {"CPF/CNPJ", "CNPJ", "CPF"}), " Cpf/Cnpj ");
    EXPECT_EQ(_encontrar_coluna(m, {"CNPJ", "CPF/CNPJ"}), "cnpj");
    EXPECT_EQ(_encontrar_coluna(m, {"CPF"}), std::nullopt);
}

// Rows are grouped by supplier, tax id and cleaned description, so ALFA LTDA has one record for
// Limpeza and another for Material. Titles match whatever their letter case and outer spaces.
TEST(extrator_excel, registros_somados_na_ordem_e_cpf_contado) {
    teste::pasta_temporaria tmp;
    const auto p = planilha(
        cab({" credor ", "Cpf/Cnpj", "natureza da despesa", "Valor (R$)", "Outra"}),
        {{T("ALFA LTDA"), T(C1), T("3.3.90.39 - Limpeza"), T("1.234,56"), T("x")},
         {T("  ALFA LTDA "), T(C1), T("3.3.90.39 - Limpeza"), 100.0},
         {T("ALFA LTDA"), T(C1), T("3.3.90.30 - Material"), T("1234.56")},  // point = thousands
         {T("BETA"), T(C2), celula{}, -50.25},
         {T("BETA"), T(C2), celula{}, std::int64_t{10}},
         {T("FULANO"), T("123.456.789-01"), T("X"), 5.0},           // CPF: counted
         {T("SEM DOC"), celula{}, T("X"), 5.0},                     // empty tax id: counted
         {T("NUMERO"), std::int64_t{12345678000190}, T("X"), 5.0},  // numeric id: counted
         {celula{}, T(C1), T("X"), 5.0},                            // no name: not counted
         {T("   "), T("123"), T("X"), 5.0},                         // blank name: not counted
         {T("SEM VALOR"), T("123"), T("X"), celula{}},              // no amount: not counted
         {T("LOGICO"), T(C2), T("Y"), true}});
    testing::internal::CaptureStdout();
    const auto r = extrair_fornecedores(p);
    // Six of the twelve rows are skipped, but only the three with a name, an amount and an id that
    // is no text CNPJ enter the printed count.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  -> 4 registros extraídos do Excel\n  -> 3 linha(s) ignorada(s) por CPF (pessoa "
              "física)\n");
    ASSERT_EQ(r.registros.size(), 4u);
    // 1.234,56 from a text cell plus 100 from a numeric one; the spaces around the second "ALFA
    // LTDA" do not split the record.
    EXPECT_EQ(r.registros[0], (fornecedor{"ALFA LTDA", C1, "Limpeza", 1334.56}));
    EXPECT_EQ(r.registros[1], (fornecedor{"ALFA LTDA", C1, "Material", 123456.0}));
    // -50.25 + 10 = -40.25: negative amounts are summed like the others.
    EXPECT_EQ(r.registros[2], (fornecedor{"BETA", C2, "SEM DESCRIÇÃO", -40.25}));
    // A logical cell counts as a number, true being 1.
    EXPECT_EQ(r.registros[3], (fornecedor{"LOGICO", C2, "Y", 1.0}));
    EXPECT_TRUE(r.totais_pdf.empty());
    EXPECT_TRUE(r.empresas_sem_cnpj.empty());

    // Each amount traced to its sheet row (the header is row 1), with no page, in sheet order;
    // skipped rows leave none.
    const struct {
        std::size_t linha;
        std::string servico;
        double valor;
        // The row's cells joined by " | ". An empty cell in the middle keeps its place, giving "|
        // |"; the short rows end at their last cell. The double 100.0 is written "100" and true is
        // written "True", while a text amount stays as typed.
        std::string texto;
    } origens[] = {
        {2, "Limpeza", 1234.56, "ALFA LTDA | " + C1 + " | 3.3.90.39 - Limpeza | 1.234,56 | x"},
        {3, "Limpeza", 100.0, "ALFA LTDA | " + C1 + " | 3.3.90.39 - Limpeza | 100"},
        {4, "Material", 123456.0, "ALFA LTDA | " + C1 + " | 3.3.90.30 - Material | 1234.56"},
        {5, "SEM DESCRIÇÃO", -50.25, "BETA | " + C2 + " |  | -50.25"},
        {6, "SEM DESCRIÇÃO", 10.0, "BETA | " + C2 + " |  | 10"},
        {13, "Y", 1.0, "LOGICO | " + C2 + " | Y | True"},
    };
    // Checked before the loop, which indexes both lists in step. Sheet rows 7 to 12 are the
    // skipped ones, hence the jump from 6 to 13.
    ASSERT_EQ(r.contribuicoes.size(), std::size(origens));
    for (std::size_t i = 0; i < std::size(origens); ++i) {
        SCOPED_TRACE(i);
        const auto& c = r.contribuicoes[i];
        EXPECT_EQ(c.linha, origens[i].linha);
        EXPECT_EQ(c.servico, origens[i].servico);
        EXPECT_EQ(c.valor, origens[i].valor);
        EXPECT_EQ(c.texto, origens[i].texto);
        EXPECT_FALSE(c.pagina.has_value());
        EXPECT_FALSE(c.total_impresso);
    }
    // An empty string means that the contributions add up to the records, so a change to how
    // amounts are summed must keep both in step.
    EXPECT_EQ(velmora::acumulacao::divergencia_de_contribuicoes(r), "");
}

// "CPF/CNPJ" is preferred to "CNPJ" and "Valor (R$)" to "Valor", though the less preferred ones
// stand first in the sheet. "Credor" and "CREDOR " normalise to the same title, and there the
// later column is the one read.
TEST(extrator_excel, preferencia_e_coluna_repetida) {
    teste::pasta_temporaria tmp;
    const auto p =
        planilha(cab({"Credor", "CNPJ", "CPF/CNPJ", "Natureza", "Valor", "Valor (R$)", "CREDOR "}),
                 {{T("IGNORADO"), T("1/1"), T(C1), T("N"), 1.0, 2.0, T("USADO")}});
    testing::internal::CaptureStdout();
    const auto r = extrair_fornecedores(p);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.registros.size(), 1u);
    EXPECT_EQ(r.registros[0], (fornecedor{"USADO", C1, "N", 2.0}));
}

// Titles are compared without regard to case or outer spaces, but inner white space must match: a
// double space or a line break makes another title. "Natureza" and "Valor" alone are accepted,
// "Valor R$" is not. The message lists what is missing in a fixed order and shows the line break
// as \n, so it stays on one line.
TEST(extrator_excel, colunas_ausentes) {
    teste::pasta_temporaria tmp;
    struct caso {
        std::vector<celula> cabecalho;
        std::string mensagem;
    };
    const caso casos[] = {
        {{},
         "Colunas não encontradas no Excel: Credor, CPF/CNPJ, Natureza da despesa, Valor (R$). "
         "Colunas disponíveis: []"},
        {cab({"Credor", "CPF/CNPJ", "Natureza  da despesa", "Valor"}),
         "Colunas não encontradas no Excel: Natureza da despesa. Colunas disponíveis: "
         "['Credor', 'CPF/CNPJ', 'Natureza  da despesa', 'Valor']"},
        {cab({"Credor", "CPF/\nCNPJ", "Natureza", "Valor R$"}),
         "Colunas não encontradas no Excel: CPF/CNPJ, Valor (R$). Colunas disponíveis: "
         "['Credor', 'CPF/\\nCNPJ', 'Natureza', 'Valor R$']"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem);
        // No data rows are needed, because missing columns are an error whatever the sheet holds
        // below its header.
        const auto p = planilha(c.cabecalho, {});
        EXPECT_THAT([&] { extrair_fornecedores(p); },
                    ThrowsMessage<erro>(::testing::StrEq(c.mensagem)));
    }
}

TEST(extrator_excel, colunas_disponiveis_sao_listadas_com_limite) {
    // Thousands of header cells that share one 32 KB text: the message names 20 of them,
    // each cut, on one line.
    teste::pasta_temporaria tmp;
    // Begins with an escape character, which must reach the message as the visible text \x1b and
    // not as a raw control byte.
    const std::string enorme = "\x1b[31m" + std::string(32000, 'x');
    std::vector<std::string> nomes(2000, enorme);
    const auto p = planilha(cab(nomes), {});
    try {
        extrair_fornecedores(p);
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const erro& e) {
        const std::string m = e.what();
        // Twenty uncut titles would take over 640,000 bytes, so this bound holds only if each
        // title is shortened too.
        EXPECT_LT(m.size(), 2500u);
        EXPECT_EQ(m.find('\x1b'), std::string::npos);
        EXPECT_THAT(m, ::testing::HasSubstr("'\\x1b[31mxxx"));
        EXPECT_THAT(m, ::testing::EndsWith(", … (2000 colunas ao todo)]"));
    }
}

// A sheet with a header and no rows is a valid, empty result, not an error. The line about ignored
// rows is absent when there are none.
TEST(extrator_excel, so_cabecalho_da_zero_registros) {
    teste::pasta_temporaria tmp;
    const auto p = planilha(PADRAO, {});
    testing::internal::CaptureStdout();
    const auto r = extrair_fornecedores(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  -> 0 registros extraídos do Excel\n");
    EXPECT_TRUE(r.registros.empty());
}

// Each case has its own file name because the messages quote it. A title that is a number is
// refused, as are an amount with a currency sign and a date in the amount column. In the last case
// both amounts are finite, one numeric and one text with an exponent, but their sum, 2e308,
// exceeds the largest double (about 1.8e308); the row blamed is the one that overflows.
TEST(extrator_excel, erros_claros) {
    teste::pasta_temporaria tmp;
    struct caso {
        std::string nome;
        std::vector<celula> cabecalho;
        std::vector<std::vector<celula>> linhas;
        std::string trecho;
    };
    const caso casos[] = {
        {"num.xlsx", {T("Credor"), T("CPF/CNPJ"), std::int64_t{2021}, T("Valor")}, {}, "2021"},
        {"moeda.xlsx",
         PADRAO,
         {L(T("A"), T(C1), T("X"), T("R$ 10,00"))},
         "Valor inválido na linha 2 da planilha 'moeda.xlsx': 'R$ 10,00' não é um número."},
        {"data.xlsx",
         PADRAO,
         {L(T("A"), T(C1), T("X"), 1.0), L(T("A"), T(C1), T("X"), data_hora{44197.0})},
         "Valor inválido na linha 3 da planilha 'data.xlsx': a célula contém uma data"},
        {"infinito.xlsx",
         PADRAO,
         {L(T("A"), T(C1), T("X"), 1e308), L(T("A"), T(C1), T("X"), T("1e308"))},
         "Valor fora do alcance na linha 3 da planilha 'infinito.xlsx': a soma do credor 'A'"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto p = planilha(c.cabecalho, c.linhas, c.nome);
        testing::internal::CaptureStdout();
        EXPECT_THAT([&] { extrair_fornecedores(p); }, ThrowsMessage<erro>(HasSubstr(c.trecho)));
        // Nothing may be printed before a failure: the summary belongs to a completed extraction.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    teste::gravar_arquivo("lixo.xlsx", "isto não é uma planilha");
    EXPECT_THAT([&] { extrair_fornecedores("lixo.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("lixo.xlsx")));
    EXPECT_THAT([&] { extrair_fornecedores("nao_existe.xls"); },
                ThrowsMessage<erro>(HasSubstr("nao_existe.xls")));
}

TEST(extrator_excel, xls_legado_da_o_mesmo_que_xlsx) {
    // The sample expense spreadsheet, and the same sheet saved as .xls by LibreOffice Calc.
    testing::internal::CaptureStdout();
    const auto xlsx = extrair_fornecedores(teste::fixture("planilhas/despesas.xlsx"));
    const auto xls = extrair_fornecedores(teste::fixture("planilhas/despesas.xls"));
    const std::string saida = testing::internal::GetCapturedStdout();
    // Without this, two empty results would compare equal below and prove nothing.
    ASSERT_FALSE(xlsx.registros.empty());
    EXPECT_EQ(xls.registros, xlsx.registros);
    EXPECT_THAT(saida, HasSubstr("linha(s) ignorada(s) por CPF (pessoa física)"));
}

// The payment date of each row: from the first date column the sheet has (by any of its
// names), a date cell's day or a text day; anything else, or no such column, gives none.
TEST(extrator_excel, data_de_pagamento_de_cada_linha) {
    teste::pasta_temporaria tmp;
    // Dereferences the result of de_civil, so it may be given real calendar days only.
    const auto dia = [](int a, unsigned m, unsigned d) { return *datas::de_civil(a, m, d); };
    for (const char* titulo :
         {"Data", " data pagamento ", "DATA DO PAGAMENTO", "Dt Pagamento", "Data Pgto"}) {
        SCOPED_TRACE(titulo);
        std::vector<celula> c = PADRAO;
        c.push_back(std::string(titulo));
        const struct {
            celula data;
            // Day only: the 0.75 added to the first serial is 18:00, and it must be gone from the
            // result.
            std::optional<data_hora> esperada;
        } casos[] = {
            {data_hora{dia(2021, 3, 15).serial + 0.75}, dia(2021, 3, 15)},  // a date with its time
            {T(" 05/01/2021 "), dia(2021, 1, 5)},
            {T("5/1/2021"), dia(2021, 1, 5)},
            {T("31/02/2021"), std::nullopt},  // no such day
            {T("2021-03-15"), std::nullopt},
            {44270.0, std::nullopt},  // a bare number is no date
            {celula{}, std::nullopt},
        };
        std::vector<std::vector<celula>> linhas;
        for (const auto& k : casos) {
            // The rows are the same but for the date, so they share one record; each still has its
            // own contribution, which lets index i stand for case i.
            auto l = L(T("ALFA"), T(C1), T("Limpeza"), 10.0);
            l.push_back(k.data);
            linhas.push_back(l);
        }
        const auto r = extrair_fornecedores(planilha(c, linhas));
        ASSERT_EQ(r.contribuicoes.size(), std::size(casos));
        for (std::size_t i = 0; i < std::size(casos); ++i)
            EXPECT_EQ(r.contribuicoes[i].data, casos[i].esperada) << i;
    }
    // Without a date column nothing is dated.
    const auto r = extrair_fornecedores(planilha(PADRAO, {L(T("ALFA"), T(C1), T("X"), 1.0)}));
    ASSERT_EQ(r.contribuicoes.size(), 1u);
    EXPECT_FALSE(r.contribuicoes[0].data);
}

// A row skipped is listed out of the calculation with why: an individual, a row without a
// supplier's name, a row without an amount; a row with nothing in it is no row at all.
TEST(extrator_excel, linhas_puladas_ficam_fora_do_calculo) {
    teste::pasta_temporaria tmp;
    std::vector<celula> c = PADRAO;
    c.push_back(std::string("Data"));
    // Takes the row by value, so the date is appended to a copy.
    const auto com_data = [](std::vector<celula> l, const char* d) {
        l.push_back(std::string(d));
        return l;
    };
    const auto r = extrair_fornecedores(planilha(
        c, {
               com_data(L(T("ALFA"), T(C1), T("Limpeza"), 10.0), "01/02/2021"),
               com_data(L(T("FULANO"), T("123.456.789-01"), T("Serviço"), 20.0), "02/02/2021"),
               com_data(L(T(""), T(C2), T("Serviço"), T("30,00")), "03/02/2021"),
               com_data(L(T("BETA"), T(C2), T("Serviço"), celula{}), "04/02/2021"),
               L(celula{}, celula{}, celula{}, celula{}),                         // nothing in it
               com_data(L(T("CICLANO"), T(""), T("X"), T("abc")), "05/02/2021"),  // no amount read
           }));
    EXPECT_EQ(r.registros.size(), 1u);
    using velmora::motivo_fora;
    // Of the six rows, ALFA's is used and the empty one is left out of the list. The empty row
    // still counts in the numbering, which puts CICLANO on row 7.
    ASSERT_EQ(r.fora.size(), 4u);
    EXPECT_EQ(r.fora[0].motivo, motivo_fora::pessoa_fisica);
    EXPECT_EQ(r.fora[0].valor, 20.0);
    EXPECT_EQ(r.fora[0].linha, 3u);
    EXPECT_EQ(r.fora[0].data, datas::ler_br("02/02/2021"));
    // The missing name is the reason even though the id is a valid CNPJ, and the amount "30,00" is
    // still read.
    EXPECT_EQ(r.fora[1].motivo, motivo_fora::linha_sem_credor);
    EXPECT_EQ(r.fora[1].valor, 30.0);
    EXPECT_EQ(r.fora[2].motivo, motivo_fora::linha_sem_valor);
    // No amount is kept as an empty value, so it can be told from an amount of zero.
    EXPECT_FALSE(r.fora[2].valor);
    // The id is judged before the amount: "abc" throws no error here, whereas an unreadable amount
    // on a row with a CNPJ stops the extraction.
    EXPECT_EQ(r.fora[3].motivo, motivo_fora::pessoa_fisica);
    EXPECT_FALSE(r.fora[3].valor);  // listed all the same: a text that is no amount
    EXPECT_EQ(r.fora[3].linha, 7u);
    EXPECT_THAT(r.fora[0].texto.str(), HasSubstr("FULANO"));
}
