/*
 * Checks the built-in services and IR groups against values written out again here, so a slip in
 * the source table shows as a difference. The checks follow the data along its path: the entries
 * of SERVICOS() and IR(), then the table tabela_percentuais() builds from them, the lines resumo()
 * counts from that table, and last the workbook and the text that main() leaves behind. Tests that
 * run main() create a pasta_temporaria first, because the output path is relative and would
 * otherwise land in the folder the tests were started from. The closing test reads the workbook
 * back and compares it with the table in memory.
 */
#include "correspondencia/gerar_percentuais.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "apoio.h"
#include "base/erro.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha.h"

using namespace velmora;
using namespace velmora::gerar_percentuais;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The special characters are written as escapes so that a look-alike in the table (an en
// dash, a hyphen, a degree sign) cannot be copied into the expectation by accident.
const std::string EM_DASH = "\u2014";
// Stands in the summary lines as well as in some of the notes, so both expectations share one
// definition.
const std::string SETA = "\u2192";
const std::string ORDINAL = "\u00BA";

// The lines are ordered by DARF code as a number, not by the order of the services. The seven
// counts add up to the 165 of the first line, and a group without services, such as 8767, gets no
// line. Rows of group 0000 and rows marked for review stay out of the first total: 165 - 31 - 12 =
// 122.
const std::vector<std::string> RESUMO_ESPERADO{
    "Gerado: entrada/percentuais.xlsx  (165 serviços)",
    "",
    "Serviços por grupo / alíquota IR:",
    "  DARF    0  IR  0.00%  " + SETA + "  31 serviço(s)",
    "  DARF 6147  IR  1.20%  " + SETA + "  71 serviço(s)",
    "  DARF 6175  IR  2.40%  " + SETA + "  4 serviço(s)",
    "  DARF 6188  IR  2.40%  " + SETA + "  2 serviço(s)",
    "  DARF 6190  IR  4.80%  " + SETA + "  53 serviço(s)",
    "  DARF 8739  IR  0.24%  " + SETA + "  2 serviço(s)",
    "  DARF 9060  IR  0.24%  " + SETA + "  2 serviço(s)",
    "",
    "Resumo:",
    "  Com incidência de IRRF  : 122",
    "  Marcados para revisão   : 12",
    "  NÃO INCIDE (grupo 0000) : 31",
};

// Ends every line with a line break, the last one too, because the result is compared with the
// whole captured output.
std::string juntar_linhas(const std::vector<std::string>& linhas) {
    std::string r;
    for (const auto& l : linhas) r += l + "\n";
    return r;
}

// Relative on purpose: it resolves inside the temporary folder that the calling test has made its
// working folder.
const std::string PLANILHA = "entrada/percentuais.xlsx";

// Runs the generator and returns what it printed.
std::string executar_capturando() {
    // The capture has to begin before main() runs and is closed by GetCapturedStdout(). If main()
    // throws, the closing call is not reached, so the failure test does its own capturing.
    testing::internal::CaptureStdout();
    gerar_percentuais::main();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// Compresses the list into runs of equal groups. A group split in two places gives two pairs
// instead of one, so order, contiguity and counts are all checked by a single comparison.
TEST(gerar_percentuais, grupos_em_blocos_na_ordem_com_suas_contagens) {
    std::vector<std::pair<std::string, int>> blocos;
    for (const auto& s : SERVICOS()) {
        // A new run starts at the first service and wherever the group differs from that of the
        // last run. The count starts at 0 because the line below adds the current service in both
        // cases.
        if (blocos.empty() || blocos.back().first != s.grupo) blocos.emplace_back(s.grupo, 0);
        ++blocos.back().second;
    }
    const std::vector<std::pair<std::string, int>> esperado{
        {"6147", 71}, {"9060", 2},  {"8739", 2},  {"6175", 4},
        {"6188", 2},  {"6190", 53}, {"0000", 31},
    };
    EXPECT_EQ(blocos, esperado);
    EXPECT_EQ(SERVICOS().size(), 165u);
}

// Entries are numbered from 1 here, as in the other tests of this file, while the vector is
// indexed from 0.
TEST(gerar_percentuais, revisao_marcada_so_na_entrada_81_e_de_124_a_134) {
    std::vector<std::size_t> marcadas;
    for (std::size_t i = 0; i < SERVICOS().size(); ++i) {
        const auto& s = SERVICOS()[i];
        // The two letters are the whole range of the field; a lower-case "s" or an empty text
        // would otherwise pass as not marked.
        ASSERT_TRUE(s.revisao == "S" || s.revisao == "N") << s.texto;
        if (s.revisao == "S") {
            marcadas.push_back(i + 1);
            EXPECT_FALSE(s.observacao.empty()) << "uma marcação diz o que verificar: " << s.texto;
            // The summary takes marked rows and group 0000 as separate totals. With no row in
            // both, 122 + 12 + 31 gives the full 165.
            EXPECT_NE(s.grupo, "0000") << s.texto;
        }
    }
    EXPECT_EQ(marcadas, (std::vector<std::size_t>{81, 124, 125, 126, 127, 128, 129, 130, 131, 132,
                                                  133, 134}));
}

TEST(gerar_percentuais, textos_unicos_em_maiusculas_sem_espacos_sobrando) {
    std::set<std::string> vistos;
    for (const auto& s : SERVICOS()) {
        SCOPED_TRACE(s.texto);
        // insert() reports false in its second member when the text is already in the set, which
        // is how a duplicate is found.
        EXPECT_TRUE(vistos.insert(s.texto).second) << "repetido";
        // Each function leaves a text that is already normalised as it is, so equality with the
        // input proves the form without spelling it out. An accented lower-case letter or a
        // doubled space makes the two sides differ.
        EXPECT_EQ(texto::maiusculas(s.texto), s.texto);
        EXPECT_EQ(texto::colapsar(s.texto), s.texto);
        EXPECT_EQ(texto::colapsar(s.observacao), s.observacao);
        // Each service must name a group that exists in IR(), since that is where the fraction for
        // its code is listed.
        EXPECT_TRUE(std::any_of(IR().begin(), IR().end(),
                                [&](const grupo_ir& g) { return g.codigo == s.grupo; }));
    }
}

// The order is part of the expectation. Groups 8767, 8850 and 8863 belong to the list although no
// service uses them at present, and fractions are compared exactly, with no tolerance.
TEST(gerar_percentuais, grupos_ir_na_ordem_com_suas_fracoes) {
    const std::vector<std::pair<std::string, double>> esperado{
        {"6147", 0.012}, {"9060", 0.0024}, {"8739", 0.0024}, {"8767", 0.012}, {"6175", 0.024},
        {"8850", 0.024}, {"8863", 0.0},    {"6188", 0.024},  {"6190", 0.048}, {"0000", 0.0},
    };
    std::vector<std::pair<std::string, double>> obtido;
    for (const auto& g : IR()) obtido.emplace_back(g.codigo, g.fracao);
    EXPECT_EQ(obtido, esperado);
}

TEST(gerar_percentuais, entradas_transcritas_por_extenso) {
    // The transcribed fields; the natureza has a test of its own.
    struct transcrito {
        std::string texto, grupo, revisao, observacao;
    };
    // Pairs the number of an entry, counted from 1, with the four fields expected there.
    struct caso {
        std::size_t numero;
        transcrito esperado;
    };
    // Samples from every group in use, with the first and last entries and several on the edges of
    // the blocks: 71 closes group 6147, 72 opens 9060, 134 closes 6190 and 135 opens 0000. An
    // entry inserted or lost anywhere before a sample shifts it and fails the test.
    const caso casos[]{
        {1, {"FORNECIMENTO DE ALIMENTAÇÃO", "6147", "N", ""}},
        {4, {"ILUMINAÇÃO PÚBLICA", "6147", "N", "Energia elétrica " + EM_DASH + " iluminação"}},
        {7,
         {"MANUTENÇÃO E CONSERVAÇÃO DE BENS", "6147", "N",
          "Serviço com emprego de materiais (art. 2" + ORDINAL + ", I)"}},
        {9,
         {"SERVIÇO MÉDICO-HOSPITALAR, ODONTOLÓGICO E LABORATORIAL", "6147", "N",
          "Arts. 30 e 31 da IN 1.234/2012"}},
        {20, {"MATERIAL HOSPITALAR - ÓRTESES, PRÓTESES E MATERIAIS ESPECIAIS", "6147", "N", ""}},
        {71, {"INSTRUMENTOS MUSICAIS E ARTÍSTICOS", "6147", "N", "Bem permanente"}},
        {72, {"COMBUSTÍVEIS E LUBRIFICANTES AUTOMOTIVOS", "9060", "N", ""}},
        {75, {"SERVIÇOS DE GÁS", "8739", "N", ""}},
        {77, {"PASSAGENS PARA O PAÍS", "6175", "N", "Transporte de passageiros nacional"}},
        {81,
         {"SEGUROS EM GERAL", "6188", "S",
          "Verificar: seguro saúde " + SETA + " 6188; demais seguros " + SETA + " 6190"}},
        {85,
         {"LIMPEZA E CONSERVAÇÃO", "6190", "N",
          "Prestação de serviço; material de limpeza = 6147"}},
        {122,
         {"OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA", "6190", "N", "Categoria residual"}},
        {124,
         {"INSTITUIÇÕES DE CARÁTER ASSISTENCIAL, CULTURAL E EDUCATIVO", "6190", "S",
          "Verificar: se for cooperativa/assoc. profissional " + SETA + " 8863 (IR isento)"}},
        {134, {"OUTRAS DESPESAS DE PESSOAL", "6190", "S", "Verificar: pode não incidir IRRF PJ"}},
        {135, {"SALÁRIO", "0000", "N", "Folha de pagamento " + EM_DASH + " não incide IRRF PJ"}},
        {137, {"SALÁRIO-FAMÍLIA", "0000", "N", "Benefício previdenciário"}},
        {155, {"PRECATÓRIOS - ATIVO CIVIL", "0000", "N", "Pagamento judicial"}},
        {160,
         {"DEMAIS AUXÍLIOS FINANCEIROS A PESSOAS", "0000", "N",
          "Auxílio financeiro " + EM_DASH + " não incide IRRF PJ"}},
        {165, {"TERRENOS", "0000", "N", "Aquisição de imóvel"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        // The subtraction turns the number into an index, and at() throws if the list has become
        // shorter than the number asks for.
        const servico& s = SERVICOS().at(c.numero - 1);
        EXPECT_EQ(s.texto, c.esperado.texto);
        EXPECT_EQ(s.grupo, c.esperado.grupo);
        EXPECT_EQ(s.revisao, c.esperado.revisao);
        EXPECT_EQ(s.observacao, c.esperado.observacao);
    }
}

TEST(gerar_percentuais, natureza_do_rendimento_do_grupo_darf_de_cada_servico) {
    // Tabela 01 of the EFD-Reinf, group 17: the DARF group each natureza belongs to. A
    // natureza of another group would declare the payment under the wrong kind of income.
    const std::map<std::string, std::string> grupo_da_natureza{
        {"17001", "6147"}, {"17002", "6147"}, {"17003", "6147"}, {"17004", "6147"},
        {"17005", "6147"}, {"17006", "6147"}, {"17007", "6147"}, {"17008", "6147"},
        {"17009", "6147"}, {"17010", "9060"}, {"17011", "9060"}, {"17012", "9060"},
        {"17013", "8739"}, {"17014", "8739"}, {"17015", "8739"}, {"17016", "8739"},
        {"17017", "8767"}, {"17018", "8767"}, {"17019", "8767"}, {"17020", "8767"},
        {"17021", "8767"}, {"17022", "8767"}, {"17023", "6175"}, {"17024", "8850"},
        {"17025", "8863"}, {"17026", "6188"}, {"17027", "6188"}, {"17028", "6190"},
        {"17029", "6190"}, {"17030", "6190"}, {"17031", "6190"}, {"17032", "6190"},
        {"17033", "6190"}, {"17034", "6190"}, {"17035", "6190"}, {"17036", "6190"},
        {"17037", "6190"}, {"17099", "6190"},
    };
    for (const auto& s : SERVICOS()) {
        SCOPED_TRACE(s.texto);
        // Without withholding there is nothing to declare, so the field must be empty, and the
        // lookup below is skipped because an empty key is not in the map.
        if (s.grupo == "0000") {
            EXPECT_EQ(s.natureza, "") << "sem retenção, nada a declarar";
            continue;
        }
        const auto g = grupo_da_natureza.find(s.natureza);
        // Must be a fatal check, since the next line dereferences the iterator.
        ASSERT_NE(g, grupo_da_natureza.end()) << "natureza desconhecida: " << s.natureza;
        EXPECT_EQ(g->second, s.grupo);
    }

    // The services whose description names a natureza of its own.
    const std::pair<std::size_t, std::string> casos[]{
        {1, "17001"},   {3, "17002"},   {4, "17002"},   {5, "17004"},   {7, "17003"},
        {9, "17005"},   {11, "17006"},  {12, "17009"},  {17, "17008"},  {54, "17003"},
        {58, "17009"},  {72, "17010"},  {74, "17013"},  {76, "17023"},  {80, "17026"},
        {82, "17029"},  {84, "17028"},  {85, "17032"},  {86, "17031"},  {88, "17035"},
        {102, "17033"}, {120, "17034"}, {122, "17099"}, {134, "17099"}, {135, ""},
    };
    // The loop above accepts any natureza of the right group. These pairs fix the exact one, for
    // example 17003 rather than 17001 for entry 7, though both belong to 6147.
    for (const auto& [numero, natureza] : casos) {
        SCOPED_TRACE(SERVICOS().at(numero - 1).texto);
        EXPECT_EQ(SERVICOS().at(numero - 1).natureza, natureza);
    }
}

// Walks the table and SERVICOS() in step, row i against entry i, so the sizes are asserted first.
TEST(gerar_percentuais, tabela_com_colunas_e_tipos_da_planilha) {
    const tabela t = tabela_percentuais();
    EXPECT_EQ(t.colunas,
              (std::vector<std::string>{"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF", "REVISÃO",
                                        "OBSERVAÇÃO", "NATUREZA DO RENDIMENTO"}));
    ASSERT_EQ(t.n_linhas(), SERVICOS().size());
    // Counts the rows without a note, so that the branch for a missing cell is known to have run
    // at least once.
    std::size_t sem_nota = 0;
    for (std::size_t i = 0; i < t.n_linhas(); ++i) {
        const auto& l = t.linhas[i];
        const auto& s = SERVICOS()[i];
        SCOPED_TRACE(s.texto);
        ASSERT_EQ(l.size(), 6u);
        EXPECT_EQ(l[0], celula{s.texto});
        // The type matters as well as the value: the fraction stays a double even when it is 0.0,
        // and the code becomes a whole number, so "0000" turns into 0.
        EXPECT_TRUE(std::holds_alternative<double>(l[1]));
        EXPECT_TRUE(std::holds_alternative<std::int64_t>(l[2]));
        EXPECT_EQ(l[3], celula{s.revisao});
        // NOTE: an empty note is a missing cell, never the empty text.
        if (s.observacao.empty()) {
            EXPECT_TRUE(vazia(l[4]));
            ++sem_nota;
        } else {
            EXPECT_EQ(l[4], celula{s.observacao});
        }
        // The natureza is text (its leading digit matters as a code, not as a number).
        if (s.natureza.empty())
            EXPECT_TRUE(vazia(l[5]));
        else
            EXPECT_EQ(l[5], celula{s.natureza});
    }
    EXPECT_GT(sem_nota, 0u);

    struct caso {
        std::size_t numero;
        double fracao;
        std::int64_t codigo;
    };
    // One row for each group in use, plus the last row. Entry 72 is of group 9060, so its row must
    // hold 0.0024 and 9060; entry 135 is of group 0000 and holds 0.0 and 0.
    const caso casos[]{{1, 0.012, 6147},  {72, 0.0024, 9060}, {74, 0.0024, 8739}, {76, 0.024, 6175},
                       {80, 0.024, 6188}, {82, 0.048, 6190},  {135, 0.0, 0},      {165, 0.0, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        EXPECT_EQ(t.linhas[c.numero - 1][1], celula{c.fracao});
        EXPECT_EQ(t.linhas[c.numero - 1][2], celula{c.codigo});
    }
}

// The file name is only a label in the first line here; no workbook is written by this call.
TEST(gerar_percentuais, resumo_da_tabela_embutida_byte_a_byte) {
    EXPECT_EQ(resumo(tabela_percentuais(), PLANILHA), RESUMO_ESPERADO);
}

TEST(gerar_percentuais, resumo_ordena_por_codigo_numerico_e_fracao) {
    // Codes as doubles or whole numbers, one code with two fractions, a flagged row in
    // group 0, a row without review flag: the summary counts what the table holds.
    tabela t;
    // Four columns are enough for the summary; notes and naturezas play no part in the counts.
    t.colunas = {"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF", "REVISÃO"};
    t.linhas = {
        {std::string("A"), 0.048, 6190.0, std::string("N")},
        {std::string("B"), 0.015, std::int64_t{6190}, std::string("S")},
        {std::string("C"), 0.0, std::int64_t{0}, std::string("S")},
        {std::string("D"), 1.0, std::int64_t{10}, celula{}},
        {std::string("E"), 0.048, std::int64_t{6190}, std::string("N")},
    };
    // A and E fall on one line although one code is 6190.0 and the other the integer 6190, while B
    // has the same code with another fraction and gets its own line before them. Code 10 comes
    // before 6190 by value. A, D and E are the 3 with incidence: B is marked and C is in group 0,
    // and C still counts among the 2 marked.
    EXPECT_EQ(resumo(t, "x.xlsx"), (std::vector<std::string>{
                                       "Gerado: x.xlsx  (5 serviços)",
                                       "",
                                       "Serviços por grupo / alíquota IR:",
                                       "  DARF    0  IR  0.00%  " + SETA + "  1 serviço(s)",
                                       "  DARF   10  IR 100.00%  " + SETA + "  1 serviço(s)",
                                       "  DARF 6190  IR  1.50%  " + SETA + "  1 serviço(s)",
                                       "  DARF 6190  IR  4.80%  " + SETA + "  2 serviço(s)",
                                       "",
                                       "Resumo:",
                                       "  Com incidência de IRRF  : 3",
                                       "  Marcados para revisão   : 2",
                                       "  NÃO INCIDE (grupo 0000) : 1",
                                   }));
}

TEST(gerar_percentuais, gerador_grava_a_planilha_e_imprime_o_resumo) {
    // Has to exist before main() runs, and live until the last read below, because all the paths
    // are relative.
    teste::pasta_temporaria tmp;
    EXPECT_EQ(executar_capturando(), juntar_linhas(RESUMO_ESPERADO));

    const std::string wb = teste::entrada_zip(PLANILHA, "xl/workbook.xml");
    EXPECT_THAT(wb, HasSubstr("<sheet name=\"Sheet1\""));
    // The absence of a second sheet part, together with the name above, shows that the workbook
    // holds a single sheet.
    EXPECT_THROW(teste::entrada_zip(PLANILHA, "xl/worksheets/sheet2.xml"), std::runtime_error);

    const std::string ws = teste::entrada_zip(PLANILHA, "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, Not(HasSubstr("<cols>")));  // no column widths
    EXPECT_THAT(ws, Not(HasSubstr(" s=\"")));   // no cell carries a style
    // Six columns, A to F, and 166 rows: the header plus 165 services.
    EXPECT_THAT(ws, HasSubstr("<dimension ref=\"A1:F166\"/>"));
    // Row 2: "FORNECIMENTO DE ALIMENTAÇÃO", 0.012, 6147, "N", no note cell.
    EXPECT_THAT(ws, HasSubstr("<c r=\"B2\"><v>0.012</v></c><c r=\"C2\"><v>6147</v></c>"));
    // A missing note leaves no cell element at all, not an empty one.
    EXPECT_THAT(ws, Not(HasSubstr("r=\"E2\"")));
    // Service 135, the first of group 0000, sits in row 136 because of the header. Its fraction
    // 0.0 is written as a plain 0.
    EXPECT_THAT(ws, HasSubstr("<c r=\"B136\"><v>0</v></c><c r=\"C136\"><v>0</v></c>"));

    // Nothing but the workbook is left in the folder.
    std::vector<std::string> nomes;
    // The listing would also show a temporary file left over from the saving.
    for (const auto& e : std::filesystem::directory_iterator("entrada"))
        nomes.push_back(e.path().filename().string());
    EXPECT_EQ(nomes, std::vector<std::string>{"percentuais.xlsx"});
}

TEST(gerar_percentuais, segunda_execucao_substitui_com_o_mesmo_conteudo) {
    teste::pasta_temporaria tmp;
    const std::string primeira = executar_capturando();
    const std::string folha = teste::entrada_zip(PLANILHA, "xl/worksheets/sheet1.xml");

    // A neighbouring file shows that the second run replaces its own workbook and does not clear
    // the folder.
    teste::gravar_arquivo("entrada/outro.txt", "fica");
    EXPECT_EQ(executar_capturando(), primeira);
    EXPECT_EQ(teste::entrada_zip(PLANILHA, "xl/worksheets/sheet1.xml"), folha);
    EXPECT_EQ(teste::ler_arquivo("entrada/outro.txt"), "fica");
}

// Two ways of blocking the output path. In both, the error must name what failed, nothing may be
// printed, and whatever was in the way must still be there.
TEST(gerar_percentuais, falha_ao_gravar_termina_sem_resumo) {
    {
        SCOPED_TRACE("um arquivo chamado entrada");
        teste::pasta_temporaria tmp;
        teste::gravar_arquivo("entrada", "não é pasta");
        // Captured by hand, not through executar_capturando(), because the output has to be read
        // after main() has thrown.
        testing::internal::CaptureStdout();
        EXPECT_THAT(
            [] { gerar_percentuais::main(); },
            testing::ThrowsMessage<erro>(HasSubstr("Não foi possível criar a pasta 'entrada'")));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(teste::ler_arquivo("entrada"), "não é pasta");
    }
    {
        SCOPED_TRACE("uma pasta no lugar da planilha");
        teste::pasta_temporaria tmp;
        // Creates a folder whose name is that of the workbook, so the parent exists and it is the
        // file itself that cannot be written.
        std::filesystem::create_directories(PLANILHA);
        testing::internal::CaptureStdout();
        EXPECT_THAT([] { gerar_percentuais::main(); },
                    testing::ThrowsMessage<erro>(HasSubstr(PLANILHA)));
        // An empty output means that the summary comes after a successful save, so a user never
        // sees "Gerado" for a file that is not there.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(std::filesystem::is_directory(PLANILHA));
    }
}

TEST(gerar_percentuais, planilha_gravada_le_de_volta_como_a_mesma_tabela) {
    teste::pasta_temporaria tmp;
    // Run for the workbook it leaves; the returned text is not needed.
    executar_capturando();
    const tabela lida = leitor_planilha::ler_tabela(PLANILHA, true);
    const tabela escrita = tabela_percentuais();
    ASSERT_EQ(lida.colunas, escrita.colunas);
    // Asserted before the loop, which indexes both tables with one counter.
    ASSERT_EQ(lida.n_linhas(), escrita.n_linhas());
    for (std::size_t i = 0; i < lida.n_linhas(); ++i) {
        const auto& l = lida.linhas[i];
        const auto& e = escrita.linhas[i];
        SCOPED_TRACE(texto_de(e[0]));
        ASSERT_EQ(l.size(), 6u);
        EXPECT_EQ(l[0], e[0]);
        // A fraction of 0.0 is stored as "0" and may come back as a whole number; what
        // matters is that it is a number with the same value.
        ASSERT_TRUE(e_numero(l[1]));
        // numero() compares the values whatever the two cell types are, which the strict
        // comparison of cells used for the other columns would not allow.
        EXPECT_EQ(numero(l[1]), numero(e[1]));
        EXPECT_EQ(l[2], e[2]);  // a whole number, 0 for group "0000"
        EXPECT_EQ(l[3], e[3]);
        EXPECT_EQ(l[4], e[4]);  // a missing note stays missing, not the empty text
        EXPECT_EQ(l[5], e[5]);  // "17001" comes back as text, a missing natureza as missing
    }
}
