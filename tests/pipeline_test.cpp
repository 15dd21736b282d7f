/*
 * Exercises the pipeline that turns a payment report PDF into a supplier workbook: picking the
 * layout type from the first lines, reading the pages, extracting the records, and writing dumps,
 * trace and sheets. The early tests hand lists of lines or small tables straight to one function.
 * The later ones generate PDFs, run the pipeline on them and compare lines, records, printed text
 * and files with the generator's expectations or with a separate reference run. Output goes to
 * relative paths such as "resultados", so a test that touches files creates its pasta_temporaria
 * before anything else.
 */
#include "extracao/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/caminhos.h"
#include "base/erro.h"
#include "extracao/extrator_tipo2.h"
#include "extracao/pipeline_interno.h"
#include "hostis.h"
#include "pdf/pdf_utils.h"
#include "pdf_sintetico.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"

using namespace velmora;
using pipeline::detectar_tipo_pdf;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

// Matches the type 2 layout: dots between the word and the colon, white space after the colon,
// then a tax id that starts with a digit. Tests below append other text to it, so it must stay
// free of anything that looks like a "Cod:" signature.
const std::string ASSINATURA = "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA";

// Builds `total` filler lines and puts `linha` at the zero-based index `posicao`, so index 49 is
// the 50th line. The index is not checked and must be below `total`. The filler must match no
// layout signature, or the detection tests would pass or fail for the wrong reason.
std::vector<std::string> linhas_com(std::size_t posicao, const std::string& linha,
                                    std::size_t total) {
    std::vector<std::string> r(total, "RELATÓRIO DE PAGAMENTOS — página 1");
    r[posicao] = linha;
    return r;
}

TEST(pipeline, detecta_o_tipo_2_pela_assinatura) {
    struct caso {
        std::string linha;
        bool tipo2;
    };
    // The accepted cases vary letter case, the mix of dots and spaces, and the text before the
    // word. The rejected ones each drop one required piece: a dot or space before the colon, white
    // space after it, or a digit after that.
    const caso casos[] = {
        {ASSINATURA, true},
        {"CREDOR.........: 12.345.678/0001-90 ACME", true},
        {"credor . :  123.456.789-01 FULANO", true},     // a CPF block still marks the layout
        {"Nome do Credor :\t1", true},                   // found anywhere, any white space
        {"Credor: 12.345.678/0001-90 ACME", false},      // colon right after the word
        {"Credor.....:12.345.678/0001-90 ACME", false},  // digits right after the colon
        {"Credor.........: ACME SERVICOS LTDA", false},  // no tax id
        {"Credor.........:", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        // Index 3 of 10 lies well inside the lines that detection looks at, so only the wording of
        // the line decides the outcome.
        const auto linhas = linhas_com(3, c.linha, 10);
        if (c.tipo2)
            EXPECT_EQ(detectar_tipo_pdf(linhas), 2);
        else
            EXPECT_THAT([&] { detectar_tipo_pdf(linhas); },
                        ThrowsMessage<erro>(testing::StrEq(pipeline::ERRO_DETECCAO)));
    }
}

// Pins both sides of the limit: index 49 is the 50th line and still counts, index 50 is the 51st
// and does not. The message is spelled out here instead of taken from ERRO_DETECCAO, so a change
// to the constant's text is noticed. An empty list is an error too, not a type.
TEST(pipeline, so_as_primeiras_50_linhas_contam) {
    EXPECT_EQ(detectar_tipo_pdf(linhas_com(49, ASSINATURA, 60)), 2);
    EXPECT_THAT([] { detectar_tipo_pdf(linhas_com(50, ASSINATURA, 60)); },
                ThrowsMessage<erro>(testing::StrEq(
                    "Não foi possível identificar o tipo do PDF. Verifique se o arquivo segue um "
                    "dos formatos suportados.")));
    EXPECT_THROW(detectar_tipo_pdf({}), erro);
}

TEST(pipeline, a_linha_mais_cedo_decide_e_na_mesma_linha_o_tipo_menor) {
    // Detection also accepts a table of layouts, which lets this test fix the patterns itself. The
    // null function pointers are enough because choosing a type needs only the pattern and the
    // number.
    const pipeline::leiaute tabela[] = {
        {1, re::padrao("Cod:\\s+\\d+", re::opcao::ignorar_caixa), pipeline::motor::mupdf, nullptr,
         nullptr},
        {2, re::padrao("Credor[\\s.]+:\\s+[\\d./\\-]+", re::opcao::ignorar_caixa),
         pipeline::motor::layout, nullptr, nullptr},
    };
    EXPECT_EQ(detectar_tipo_pdf({"titulo", ASSINATURA, "Cod: 123"}, tabela), 2);
    EXPECT_EQ(detectar_tipo_pdf({"titulo", "Cod: 123", ASSINATURA}, tabela), 1);
    // Both patterns match this one line. Type 1 wins although the type 2 text stands further left,
    // so position within a line does not matter, only the line's index and then the type number.
    EXPECT_EQ(detectar_tipo_pdf({ASSINATURA + " Cod: 123"}, tabela), 1);
}

// Repeats the precedence rules with the program's own table. In the second call the type 2 line
// has index 1 and the type 1 line index 2, so the answer is 2; swapping them gives 1, and joining
// them in one line gives 1 as well.
TEST(pipeline, tipo_1_antes_do_tipo_2) {
    const std::string tipo1 = "cod: 4711 EMPRESA X LTDA cnpj/cpf 12.345.678/0001-90";
    EXPECT_EQ(detectar_tipo_pdf({"titulo", tipo1}), 1);
    EXPECT_EQ(detectar_tipo_pdf({"titulo", ASSINATURA, tipo1}), 2);
    EXPECT_EQ(detectar_tipo_pdf({"titulo", tipo1, ASSINATURA}), 1);
    EXPECT_EQ(detectar_tipo_pdf({ASSINATURA + " " + tipo1}), 1);
    // The signature wants a numeric code after "Cod:".
    EXPECT_THROW(detectar_tipo_pdf({"Cod: EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90"}), erro);
}

TEST(pipeline, tabela_de_leiautes_em_ordem_crescente_de_tipo) {
    const auto t = pipeline::leiautes();
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end(),
                               [](const auto& a, const auto& b) { return a.tipo < b.tipo; }));
    // Comparing neighbours is enough to find every repeated type only because the list was just
    // checked to be sorted.
    EXPECT_TRUE(std::adjacent_find(t.begin(), t.end(), [](const auto& a, const auto& b) {
                    return a.tipo == b.tipo;
                }) == t.end());
    // Each layout needs both entry points: `extrator`, which takes a whole list of lines, and
    // `novo_extrator`. A null in either would otherwise show up only when a document of that type
    // is processed.
    for (const auto& l : t) {
        EXPECT_NE(l.extrator, nullptr) << l.tipo;
        EXPECT_NE(l.novo_extrator, nullptr) << l.tipo;
    }
}

// The input's folder is dropped and only the text after the last dot is replaced:
// "a/b/rel.maio.2021.pdf" keeps "rel.maio.2021". An upper-case extension is replaced as well, and
// a name without one simply gains ".xlsx".
TEST(pipeline, caminho_da_planilha_perde_so_a_ultima_extensao) {
    teste::pasta_temporaria pasta;
    const std::pair<std::string, std::string> casos[] = {
        {"files/PAGAMENTOS 2021.pdf", "resultados/PAGAMENTOS 2021.xlsx"},
        {"a/b/rel.maio.2021.pdf", "resultados/rel.maio.2021.xlsx"},
        {"relatorio", "resultados/relatorio.xlsx"},
        {"/tmp/Relatório Março.PDF", "resultados/Relatório Março.xlsx"},
    };
    for (const auto& [entrada, esperado] : casos) {
        SCOPED_TRACE(entrada);
        EXPECT_EQ(pipeline::_output_path(entrada), esperado);
    }
    // Asking for the path has a side effect: it creates the folder, which nothing above has done.
    EXPECT_TRUE(std::filesystem::is_directory("resultados"));
}

TEST(pipeline, arquivo_resultados_no_caminho_e_erro_claro) {
    teste::pasta_temporaria pasta;
    teste::gravar_arquivo("resultados", "não sou uma pasta");
    EXPECT_THAT([] { pipeline::_output_path("files/x.pdf"); },
                ThrowsMessage<erro>(AllOf(HasSubstr("'resultados'"),
                                          HasSubstr("já existe um arquivo com esse nome"))));
    // The file that stands in the way must survive with its content unchanged; the error may not
    // come at the price of the user's data.
    EXPECT_EQ(teste::ler_arquivo("resultados"), "não sou uma pasta");
}

TEST(pipeline, pasta_resultados_que_nao_pode_ser_criada_e_erro) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not let the working folder be removed";
#endif
    teste::pasta_temporaria pasta;
    const auto sub = std::filesystem::current_path() / "sub";
    std::filesystem::create_directory(sub);
    // The process has to enter the folder before removing it. After that a relative "resultados"
    // has no parent to be created in, so the creation fails whatever rights the user running the
    // tests has, which a read-only folder would not guarantee.
    std::filesystem::current_path(sub);
    std::filesystem::remove(sub);  // a working directory that no longer exists
    EXPECT_THAT([] { pipeline::_output_path("x.pdf"); },
                ThrowsMessage<erro>(HasSubstr("Não foi possível criar a pasta 'resultados'")));
}

tabela registros(std::vector<fornecedor> f) {
    return tabela_de_registros(f);
}

// Gives the format map expected of a sheet whose only formatted cells are its header: keys are
// (row, column), and indexing inserts a default format before `negrito` is set on it.
std::map<std::pair<std::size_t, std::size_t>, xlsx::formato> cabecalho_negrito(std::size_t n) {
    std::map<std::pair<std::size_t, std::size_t>, xlsx::formato> f;
    for (std::size_t c = 0; c < n; ++c) f[{0, c}].negrito = true;
    return f;
}

TEST(pipeline, planilha_de_fornecedores_sem_registros) {
    // With no records the sheet still has its header row, so callers get a valid sheet and not an
    // error.
    const xlsx::aba a = pipeline::aba_fornecedores(registros({}));
    EXPECT_EQ(a.nome, "Fornecedores");
    ASSERT_EQ(a.n_linhas(), 1u);
    EXPECT_EQ(a.celulas[0], (std::vector<celula>{std::string("EMPRESA"), std::string("CNPJ"),
                                                 std::string("SERVIÇO"), std::string("VALOR")}));
    // Each width is the longest text in the column plus 4, counted in characters and not in bytes:
    // EMPRESA gives 7 + 4 = 11, CNPJ 4 + 4 = 8, SERVIÇO 7 + 4 = 11 although Ç takes two bytes in
    // UTF-8, and VALOR 5 + 4 = 9.
    EXPECT_EQ(a.larguras, (std::map<std::size_t, double>{{0, 11}, {1, 8}, {2, 11}, {3, 9}}));
    // Only the header is formatted: bold. The sheet is ready to print.
    EXPECT_EQ(a.formatos, cabecalho_negrito(4));
    EXPECT_TRUE(a.impressao.paisagem);
    EXPECT_EQ(a.impressao.filtro, (xlsx::area{0, 0, 0, 3}));
}

TEST(pipeline, planilha_de_fornecedores_larguras_e_formato_de_valor) {
    // The accented name and the made-up CNPJ are there to tell character counts from byte counts.
    // The negative amount checks that the number format does not depend on the sign.
    const xlsx::aba a = pipeline::aba_fornecedores(registros({
        {"ÁGAPE COMÉRCIO", "SEM-CNPJ-ÁGAPE COMÉRCIO", "SEM DESCRIÇÃO", 1500.0},
        {"ACME", "12.345.678/0001-90", "LIMPEZA", 12345.67},
        {"BETA", "98.765.432/0001-10", "COPIAS", -12.5},
    }));
    ASSERT_EQ(a.n_linhas(), 4u);
    EXPECT_EQ(a.em(2, 3), celula(12345.67));
    // 14 code points in the name, 23 in the synthetic CNPJ, "12345.67" counts 8.
    EXPECT_EQ(a.larguras, (std::map<std::size_t, double>{{0, 18}, {1, 27}, {2, 17}, {3, 12}}));
    // The per-cell map still holds nothing but the header, although the amounts below do have a
    // number format. `formato_efetivo` is therefore the way to ask what a cell will look like;
    // reading `formatos` alone would miss it.
    EXPECT_EQ(a.formatos, cabecalho_negrito(4));
    for (std::size_t l = 1; l <= 3; ++l) {
        EXPECT_EQ(a.formato_efetivo(l, 3), (xlsx::formato{"#,##0.00", {}})) << l;
        EXPECT_EQ(a.formato_efetivo(l, 2), xlsx::formato{}) << l;
    }
    // The header of the VALOR column is bold but takes no number format, so whatever formats the
    // amounts must leave row 0 out.
    EXPECT_EQ(a.formato_efetivo(0, 3), (xlsx::formato{"", {}, true}));
}

TEST(pipeline, valor_ausente_fica_sem_formato) {
    // The second row is pushed by hand so that its amount can be an empty cell. Row 1 keeps
    // "#,##0.00" while row 2 has no number format, so the choice is made for each cell and not for
    // the column as a whole.
    tabela t = registros({{"ACME", "12.345.678/0001-90", "LIMPEZA", 10.0}});
    t.linhas.push_back(
        {std::string("BETA"), std::string("98.765.432/0001-10"), std::string("COPIAS"), celula{}});
    const xlsx::aba a = pipeline::aba_fornecedores(t);
    EXPECT_EQ(a.formato_efetivo(1, 3).numero, "#,##0.00");
    EXPECT_EQ(a.formato_efetivo(2, 3).numero, "");
    EXPECT_EQ(a.larguras.at(3), 9.0);  // "10.0" is shorter than the header
}

TEST(pipeline, lote_em_pasta_sem_pdf) {
    teste::pasta_temporaria pasta;
    std::filesystem::create_directory("vazia");
    // Three near misses: an upper-case extension, a name where ".pdf" is not the last extension,
    // and a PDF in a subfolder. The batch is expected to skip them all and return an empty map
    // with a plain message, not an error.
    teste::gravar_arquivo("vazia/notas.PDF", "maiúsculas não contam");
    teste::gravar_arquivo("vazia/notas.pdf.bak", "");
    teste::gravar_arquivo("vazia/sub/dentro.pdf", "subpastas não contam");
    // Googletest allows one stdout capture at a time, so each CaptureStdout needs its
    // GetCapturedStdout before the next capture starts.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pipeline::processar_pdf_batch("vazia").empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nenhum PDF encontrado em: vazia\n");
}

// A missing folder throws, unlike a folder without PDFs, which yields an empty result. The message
// has to name the folder.
TEST(pipeline, lote_em_pasta_inexistente_e_erro) {
    teste::pasta_temporaria pasta;
    EXPECT_THAT([] { pipeline::processar_pdf_batch("nao_existe"); },
                ThrowsMessage<erro>(HasSubstr("'nao_existe'")));
}

// ---- Through real PDFs -------------------------------------------------------------------

namespace fs = std::filesystem;

// The name has a space in it, so the tests that use it also cover paths that need quoting.
const std::string ENTRADA = "files/PAGAMENTOS 2021.pdf";
const std::string PLANILHA = "resultados/PAGAMENTOS 2021.xlsx";

// Writes a synthetic type 2 report and returns the generator's own account of it: the lines that
// should be read and the records and totals that should come out. Tests compare against that and
// not against fixed numbers.
sintetico::relatorio_tipo2 gravar_relatorio(const std::string& caminho, int paginas) {
    sintetico::opcoes_tipo2 o;
    o.paginas = paginas;
    auto rel = sintetico::gerar_relatorio_tipo2(o);
    // A bare file name such as "r.pdf" has an empty parent path, which is not a folder that can be
    // created.
    if (fs::path(caminho).has_parent_path())
        fs::create_directories(fs::path(caminho).parent_path());
    sintetico::gravar_pdf(caminho, rel.paginas);
    return rel;
}

// Splits at each '\n' and keeps empty lines in the middle. A final newline adds no extra element,
// so "a\n\nb\n" gives "a", "" and "b", and the size can be compared directly with a count of
// lines.
std::vector<std::string> linhas_do_arquivo(const std::string& caminho) {
    std::vector<std::string> r;
    std::string l;
    for (char c : teste::ler_arquivo(caminho)) {
        if (c == '\n') {
            r.push_back(l);
            l.clear();
        } else {
            l += c;
        }
    }
    if (!l.empty()) r.push_back(l);
    return r;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". `trecho` is expected to be non-empty.
std::size_t ocorrencias(const std::string& s, const std::string& trecho) {
    std::size_t n = 0;
    for (auto p = s.find(trecho); p != std::string::npos; p = s.find(trecho, p + 1)) ++n;
    return n;
}

TEST(pipeline, extracao_de_ponta_a_ponta) {
    teste::pasta_temporaria pasta;
    const auto rel = gravar_relatorio(ENTRADA, 6);
    // The generator's model of engine A must hold, or nothing below says much.
    ASSERT_EQ(pdf_utils::extrair_linhas_pdf_layout(ENTRADA), rel.linhas);

    testing::internal::CaptureStdout();
    // Takes no arguments, so the input has to stand exactly where the run looks for it, which is
    // why the report was written to ENTRADA. This run has the diagnostics on: dumps and trace are
    // written besides the workbook.
    pipeline::executar_extracao();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Lendo: files/PAGAMENTOS 2021.pdf\n"
              "  -> Dump gravado em: dump_bruto_layout.txt\n"
              "  -> Dump MuPDF gravado em: dump_bruto_mupdf.txt\n"
              "  -> Tipo de PDF detectado: 2\n"
              "  -> " +
                  std::to_string(rel.linhas.size()) +
                  " linhas extraidas\n"
                  "  -> Debug gravado em: debug_tipo2.txt\n"
                  "  -> " +
                  std::to_string(rel.esperado.registros.size()) +
                  " registros encontrados\n"
                  "  -> Salvo em: resultados/PAGAMENTOS 2021.xlsx\n");

    // Both dumps cover every page; the trace has one line per (non-empty) line.
    for (const char* dump : {"dump_bruto_layout.txt", "dump_bruto_mupdf.txt"}) {
        SCOPED_TRACE(dump);
        const std::string d = teste::ler_arquivo(dump);
        // Each page heading in a dump holds this text once, so the count equals the pages written,
        // 6 here.
        EXPECT_EQ(ocorrencias(d, " PÁGINA "), 6u);
        EXPECT_NE(d.find("[Credor.........:]"), std::string::npos);
    }
    const auto rastro = linhas_do_arquivo("debug_tipo2.txt");
    ASSERT_EQ(rastro.size(), rel.linhas.size());
    EXPECT_EQ(rastro.front(), "[0000] -         | " + rel.linhas.front());
    std::size_t continua = 0, repetidos = 0, cpf = 0;
    for (const auto& l : rastro) {
        // Each comparison gives a bool, which adds 1 when the line carries that label and 0
        // otherwise.
        continua += l.find("] CONTINUA ") != std::string::npos;
        repetidos += l.find("] CREDOR-CT ") != std::string::npos;
        cpf += l.find("] CPF-SKIP ") != std::string::npos;
    }
    // These guard the test itself: if the synthetic report stopped producing continuation lines,
    // repeated creditors or skipped CPF blocks, the rest could pass without touching those
    // branches.
    EXPECT_GT(continua, 0u);
    EXPECT_GT(repetidos, 0u);
    EXPECT_GT(cpf, 0u);

    // The supplier workbook: the records as written, "#,##0.00" on VALOR only; then the
    // origin of every amount, one row each.
    const std::string pasta_de_trabalho = teste::entrada_zip(PLANILHA, "xl/workbook.xml");
    EXPECT_NE(pasta_de_trabalho.find("name=\"Fornecedores\""), std::string::npos);
    EXPECT_LT(pasta_de_trabalho.find("name=\"Fornecedores\""),
              pasta_de_trabalho.find("name=\"Origem\""));
    // A second, separate extraction over the generator's lines supplies the number of amounts. The
    // "Origem" sheet must have one row for each of them plus its header.
    const auto extraido = extrator_tipo2::extrair_fornecedores(rel.linhas);
    EXPECT_EQ(ocorrencias(teste::entrada_zip(PLANILHA, "xl/worksheets/sheet2.xml"), "<row "),
              extraido.contribuicoes.size() + 1);
    const std::string folha = teste::entrada_zip(PLANILHA, "xl/worksheets/sheet1.xml");
    const std::size_t n = rel.esperado.registros.size();
    EXPECT_EQ(ocorrencias(folha, "<row "), n + 1);
    // the VALOR cells and the bold header, and the cells of names and services longer than a
    // column is made wide, which wrap
    EXPECT_GE(ocorrencias(folha, " s=\""), n + 4);
    // The sheet has four columns, so a reference that starts with D is in VALOR: one for each of
    // the n records and one for the header.
    EXPECT_EQ(ocorrencias(folha, "<c r=\"D"), n + 1);
    EXPECT_NE(folha.find("<c r=\"D2\" s=\""), std::string::npos);
    EXPECT_NE(teste::entrada_zip(PLANILHA, "xl/styles.xml").find("formatCode=\"#,##0.00\""),
              std::string::npos);
    // The print check needs python3 with openpyxl and is skipped silently without them, so a pass
    // on such a machine says nothing about it. The single quotes around the workbook's path are
    // needed because the name contains a space.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0) {
        const std::string cmd =
            "/usr/bin/python3 " + teste::fixture("verificar_impressao.py") + " '" + PLANILHA + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Widths: the longest name, CNPJ, service and amount of the records, plus 4.
    const xlsx::aba esperada =
        pipeline::aba_fornecedores(tabela_de_registros(rel.esperado.registros));
    // Rebuilds the sheet in memory from the expected records and looks for its widths in the
    // written XML. Columns are numbered from 0 here and from 1 in the file, so column 0 is looked
    // up as min="1" max="1". The cast to int makes the text "18" and not "18.000000".
    for (const auto& [coluna, largura] : esperada.larguras) {
        const std::string letra(1, static_cast<char>('A' + coluna));
        const std::string n_col = std::to_string(coluna + 1);
        EXPECT_NE(folha.find("<col min=\"" + n_col + "\" max=\"" + n_col + "\" width=\"" +
                             std::to_string(static_cast<int>(largura)) + "\""),
                  std::string::npos)
            << letra << " " << largura;
    }
}

TEST(pipeline, tipo_1_le_de_novo_com_o_motor_b) {
    teste::pasta_temporaria pasta;
    sintetico::pagina p;
    // Three texts 2 points apart: one line for engine B, which follows
    // the last word; two for engine A, which measures from the first.
    p.textos.push_back({40, 100, "Cod: 4711 ACME LTDA CNPJ/CPF 12.345.678/0001-90"});
    p.textos.push_back({40, 130, "RELATÓRIO"});
    // At y 132 this text is 2 points from both neighbours, while the first and third, at 130 and
    // 134, are 4 apart. That spread lets the engines disagree.
    p.textos.push_back({120, 132, "POSICIONAL"});
    p.textos.push_back({220, 134, "2021"});
    sintetico::gravar_pdf("t1.pdf", {p});
    const auto linhas_a = pdf_utils::extrair_linhas_pdf_layout("t1.pdf");
    const auto linhas_b = pdf_utils::extrair_linhas_pdf_mupdf("t1.pdf");
    // If both engines gave the same number of lines, the printed count below could not show which
    // one supplied them.
    ASSERT_NE(linhas_a.size(), linhas_b.size());
    testing::internal::CaptureStdout();
    pipeline::processar_pdf("t1.pdf", false, std::nullopt, false);
    const std::string impresso = testing::internal::GetCapturedStdout();
    EXPECT_NE(impresso.find("  -> Tipo de PDF detectado: 1\n"), std::string::npos);
    // Detection works on engine A's lines, but the count reported must be engine B's: once type 1
    // is known, its own engine provides the text.
    EXPECT_NE(impresso.find("  -> " + std::to_string(linhas_b.size()) + " linhas extraidas\n"),
              std::string::npos)
        << impresso;
}

/// A page of `n` filler lines 12 points apart; `assinatura` replaces line `na` (from 0).
sintetico::pagina pagina_de_linhas(int n, int na = -1, const std::string& assinatura = {}) {
    sintetico::pagina p;
    // The height leaves room under the last line: with n = 30 the page is 420 points high and the
    // last line sits at 30 + 12 * 29 = 378. Later tests rely on that gap to add a text at 400.
    p.altura = 60.0 + 12.0 * n;
    for (int i = 0; i < n; ++i)
        p.textos.push_back({40, 30.0 + 12.0 * i,
                            i == na ? assinatura : "linha de enchimento " + std::to_string(i)});
    return p;
}

const std::string ASSINATURA_TIPO1 = "Cod: 4711 ACME LTDA CNPJ/CPF 12.345.678/0001-90";

// The single reading against the reference operations: the type that detection gives on
// engine A's whole list, and the whole list of that type's engine.
TEST(pipeline, leitura_unica_da_as_linhas_e_o_tipo_das_operacoes_de_referencia) {
    teste::pasta_temporaria pasta;
    {
        sintetico::opcoes_tipo1 o1;
        o1.paginas = 4;
        sintetico::gravar_pdf("tipo1.pdf", sintetico::gerar_relatorio_tipo1(o1).paginas);
    }
    gravar_relatorio("tipo2.pdf", 4);
    sintetico::gravar_pdf("zero_paginas.pdf", {});
    const sintetico::pagina vazia{};
    const struct {
        const char* arquivo;
        std::vector<sintetico::pagina> paginas;  // empty: written above
        int tipo;                                // 0: not identified; -1: no text at all
    } casos[] = {
        {"tipo1.pdf", {}, 1},
        {"tipo2.pdf", {}, 2},
        // Page 1 holds 30 lines, so detection must read on into page 2.
        {"linha_50.pdf", {pagina_de_linhas(30), pagina_de_linhas(30, 19, ASSINATURA)}, 2},
        {"linha_51.pdf", {pagina_de_linhas(30), pagina_de_linhas(30, 20, ASSINATURA)}, 0},
        {"linha_51_uma_pagina.pdf", {pagina_de_linhas(60, 50, ASSINATURA)}, 0},
        {"pagina_sem_palavras.pdf",
         {vazia, pagina_de_linhas(5, 2, ASSINATURA), vazia, pagina_de_linhas(5)},
         2},
        {"tipo2_na_pagina_2.pdf",
         {pagina_de_linhas(5), pagina_de_linhas(5, 0, ASSINATURA), pagina_de_linhas(40)},
         2},
        // Type 1 found on page 2: engine B reads again the pages read for detection.
        {"tipo1_na_pagina_2.pdf",
         {pagina_de_linhas(30), pagina_de_linhas(30, 5, ASSINATURA_TIPO1), pagina_de_linhas(30)},
         1},
        {"so_pagina_vazia.pdf", {vazia}, -1},
        {"zero_paginas.pdf", {}, -1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        if (!c.paginas.empty()) sintetico::gravar_pdf(c.arquivo, c.paginas);
        const auto linhas_a = pdf_utils::extrair_linhas_pdf_layout(c.arquivo);
        if (c.tipo <= 0) {
            // Detection given no lines reports a failed identification, since it cannot know why
            // the list is empty. Only `ler_pdf` can tell a document without text (-1) from one
            // with an unknown layout (0), hence the two messages.
            EXPECT_THAT([&] { detectar_tipo_pdf(linhas_a); },
                        ThrowsMessage<erro>(testing::StrEq(pipeline::ERRO_DETECCAO)));
            EXPECT_THAT([&] { pipeline::ler_pdf(c.arquivo); },
                        ThrowsMessage<erro>(testing::StrEq(
                            c.tipo == 0 ? pipeline::ERRO_DETECCAO : pipeline::ERRO_SEM_TEXTO)));
            continue;
        }
        ASSERT_EQ(detectar_tipo_pdf(linhas_a), c.tipo);
        const auto lido = pipeline::ler_pdf(c.arquivo);
        EXPECT_EQ(lido.tipo, c.tipo);
        // Type 1 must return engine B's lines for the entire document, including pages already
        // read with engine A for detection; type 2 keeps engine A's.
        EXPECT_EQ(lido.linhas,
                  c.tipo == 1 ? pdf_utils::extrair_linhas_pdf_mupdf(c.arquivo) : linhas_a);
    }
}

// A damaged page stops the reading with the same message wherever it lies, before the type
// is printed. A document with no signature fails once detection has its lines: the pages
// after them, damaged or not, are never read.
TEST(pipeline, pagina_danificada_depois_da_deteccao) {
    teste::pasta_temporaria pasta;
    // Finds the raw text "(pagina 3)" and breaks the nearest " obj" before it, so the content must
    // be written uncompressed. Replacing four bytes with four keeps every offset in the
    // cross-reference table right, which confines the damage to that page. If the marker were not
    // found, the search would run from the end and break the last object instead.
    const auto danificar = [](const std::string& nome, const std::vector<sintetico::pagina>& ps) {
        sintetico::gravar_pdf("bom.pdf", ps);
        std::string bytes = teste::ler_arquivo("bom.pdf");
        // Page 3's content object broken without moving any byte.
        bytes.replace(bytes.rfind(" obj", bytes.find("(pagina 3)")), 4, " jbo");
        teste::gravar_arquivo(nome, bytes);
    };
    const auto paginas = [](const std::string& assinatura) {
        std::vector<sintetico::pagina> ps;
        // 31 lines a page: detection has its lines from pages 1 and 2.
        for (int i = 1; i <= 4; ++i) {
            // The signature, when there is one, is the first line of page 1. Pages 1 and 2 hold 31
            // + 31 = 62 lines, which passes the 50 that detection wants, so the damaged page 3
            // lies beyond it.
            sintetico::pagina p = pagina_de_linhas(30, 0, i == 1 ? assinatura : "x");
            p.textos.push_back({40, 400, "pagina " + std::to_string(i)});
            ps.push_back(p);
        }
        return ps;
    };
    danificar("tipo2.pdf", paginas(ASSINATURA));
    danificar("tipo1.pdf", paginas(ASSINATURA_TIPO1));
    danificar("nenhum.pdf", paginas("sem assinatura"));
    for (const char* arquivo : {"tipo2.pdf", "tipo1.pdf", "nenhum.pdf"}) {
        SCOPED_TRACE(arquivo);
        const std::string mensagem = std::string(arquivo) == "nenhum.pdf"
                                         ? std::string(pipeline::ERRO_DETECCAO)
                                         : "Não foi possível ler a página 3 do PDF '" +
                                               std::string(arquivo) +
                                               "': o arquivo está danificado ou incompleto.";
        testing::internal::CaptureStdout();
        EXPECT_THAT([&] { pipeline::processar_pdf(arquivo, false, std::nullopt, true); },
                    ThrowsMessage<erro>(testing::StrEq(mensagem)));
        // The two typed files can be identified from page 1, yet no type may be printed: that line
        // comes only after the reading has succeeded.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lendo: " + std::string(arquivo) + "\n");
        // The folder already exists when the reading fails, but no workbook, not even a partial
        // one, may be left in it.
        EXPECT_TRUE(fs::is_empty("resultados"));
    }
}

// A file MuPDF repairs gives the whole file's records, and says so; both readers of a long
// document tell their repair.
TEST(pipeline, pdf_reparado_da_os_registros_do_inteiro_e_avisa) {
    teste::pasta_temporaria pasta;
    // 41 pages make the document long enough to be shared between two readers, so both of them
    // meet the repair.
    gravar_relatorio("inteiro.pdf", 41);
    teste::gravar_arquivo("reparado.pdf", sintetico::danificar(teste::ler_arquivo("inteiro.pdf"),
                                                               sintetico::dano::lixo_no_inicio));
    testing::internal::CaptureStdout();
    const resultado_tabela inteiro = pipeline::processar_pdf("inteiro.pdf", false, {}, false);
    const std::string saida_inteiro = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const resultado_tabela reparado = pipeline::processar_pdf("reparado.pdf", false, {}, false);
    const std::string saida_reparado = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(inteiro.pdf_reparado);
    EXPECT_TRUE(reparado.pdf_reparado);
    // Rows, totals and the number of contributions must equal those of the intact file. The repair
    // may change only the flag and the printed warning, which stands right after the record count.
    EXPECT_EQ(reparado.registros.linhas, inteiro.registros.linhas);
    EXPECT_EQ(reparado.totais_pdf, inteiro.totais_pdf);
    EXPECT_EQ(reparado.contribuicoes.size(), inteiro.contribuicoes.size());
    EXPECT_THAT(saida_reparado,
                HasSubstr(" registros encontrados\n  -> AVISO: o PDF estava danificado e foi "
                          "reparado; confira os totais\n"));
    EXPECT_THAT(saida_inteiro, testing::Not(HasSubstr("AVISO")));
    EXPECT_TRUE(pipeline::ler_pdf("reparado.pdf").reparado);
}

// Long documents are read by two readers at once, each half of the pages with a document of
// its own: the lines must come out in page order, as one reader gives them, and a damaged
// page must be reported as the earliest damaged page, whichever half it lies in.
TEST(pipeline, leitura_em_duas_metades_igual_a_uma_so) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo1 o1;
    // An odd number of pages cannot be split into equal halves, so a page lost or read twice at
    // the seam would show in the comparison.
    o1.paginas = 41;
    sintetico::gravar_pdf("tipo1.pdf", sintetico::gerar_relatorio_tipo1(o1).paginas);
    gravar_relatorio("tipo2.pdf", 41);
    EXPECT_EQ(pipeline::ler_pdf("tipo1.pdf").linhas,
              pdf_utils::extrair_linhas_pdf_mupdf("tipo1.pdf"));
    EXPECT_EQ(pipeline::ler_pdf("tipo2.pdf").linhas,
              pdf_utils::extrair_linhas_pdf_layout("tipo2.pdf"));

    std::vector<sintetico::pagina> ps;
    for (int i = 1; i <= 40; ++i) {
        sintetico::pagina p = pagina_de_linhas(30, 0, i == 1 ? ASSINATURA : "x");
        p.textos.push_back({40, 400, "pagina " + std::to_string(i)});
        ps.push_back(p);
    }
    sintetico::gravar_pdf("bom.pdf", ps);
    const std::string bom = teste::ler_arquivo("bom.pdf");
    const auto danificar = [&](const std::string& nome, std::vector<int> numeros) {
        // Starts from a fresh copy of the good file each time, so the damage of one output does
        // not carry over to the next.
        std::string bytes = bom;
        for (int n : numeros) {
            // The closing parenthesis is part of the marker, so that page 3 would not be taken for
            // page 33.
            const std::string marca = "(pagina " + std::to_string(n) + ")";
            bytes.replace(bytes.rfind(" obj", bytes.find(marca)), 4, " jbo");
        }
        teste::gravar_arquivo(nome, bytes);
    };
    danificar("segunda_metade.pdf", {33});
    // Page 12 lies in the first half of the 40 pages and page 33 in the second. Whichever reader
    // fails first, the error must name page 12.
    danificar("duas_metades.pdf", {12, 33});
    const struct {
        const char* arquivo;
        int pagina;
    } casos[] = {{"segunda_metade.pdf", 33}, {"duas_metades.pdf", 12}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        const std::string msg = "Não foi possível ler a página " + std::to_string(c.pagina) +
                                " do PDF '" + c.arquivo +
                                "': o arquivo está danificado ou incompleto.";
        EXPECT_THAT([&] { pdf_utils::extrair_linhas_pdf_layout(c.arquivo); },
                    ThrowsMessage<erro>(testing::StrEq(msg)));
        EXPECT_THAT([&] { pipeline::ler_pdf(c.arquivo); },
                    ThrowsMessage<erro>(testing::StrEq(msg)));
    }
}

// The extractor reads each page as soon as it and the pages before it are read, on
// whichever reader finished it: what it makes must be what it makes over every line at once,
// with every amount on its page.
TEST(pipeline, extracao_durante_a_leitura_igual_a_extracao_no_fim) {
    teste::pasta_temporaria pasta;
    sintetico::gravar_relatorio_tipo1("tipo1.pdf", {.paginas = 120});
    gravar_relatorio("tipo2.pdf", 120);
    for (const char* arquivo : {"tipo1.pdf", "tipo2.pdf"}) {
        SCOPED_TRACE(arquivo);
        // Reads every line first and then runs the layout's extractor once over the full list.
        // That gives the reference for `processar_pdf`, which extracts while it reads.
        const pipeline::leitura_pdf lida = pipeline::ler_pdf(arquivo);
        // begin and end come from separate calls, so this depends on `leiautes()` giving a view of
        // the same table each time.
        const auto l = std::find_if(pipeline::leiautes().begin(), pipeline::leiautes().end(),
                                    [&](const auto& x) { return x.tipo == lida.tipo; });
        ASSERT_NE(l, pipeline::leiautes().end());
        const resultado_extracao esperado = l->extrator(lida.linhas, false);
        const resultado_tabela t = pipeline::processar_pdf(arquivo, false, std::nullopt, false);
        EXPECT_EQ(t.registros.linhas, tabela_de_registros(esperado.registros).linhas);
        EXPECT_EQ(t.totais_pdf, esperado.totais_pdf);
        EXPECT_EQ(t.fora.size(), esperado.fora.size());
        ASSERT_EQ(t.contribuicoes.size(), esperado.contribuicoes.size());
        // Ensures there are enough amounts, over 120 pages, for an ordering mistake between the
        // readers to show.
        ASSERT_GT(t.contribuicoes.size(), 1000u);
        std::size_t pagina = 1;
        for (std::size_t i = 0; i < t.contribuicoes.size(); ++i) {
            // Works on a copy because the page is cleared before comparing: the reference run saw
            // only lines and has no pages to give.
            contribuicao c = t.contribuicoes[i];
            ASSERT_TRUE(c.pagina);
            // Amounts come in line order, so their pages never go back.
            EXPECT_GE(*c.pagina, pagina);
            pagina = *c.pagina;
            // `linha` is a zero-based index into the lines of the whole document, not of its page,
            // so the amounts found while reading must already carry the final line numbers.
            EXPECT_EQ(lida.linhas[c.linha], std::string(c.texto));
            c.pagina.reset();
            EXPECT_EQ(c, esperado.contribuicoes[i]) << i;
        }
        // The last amount must lie on the last page; otherwise the end of the document could be
        // missing without any check above noticing.
        EXPECT_EQ(pagina, 120u);
    }
}

// With the extractor at work during the reading, the errors keep their order: a page that
// cannot be read first, then a line too long for a report, then the extractor's own, each
// wherever it lies in the document.
TEST(pipeline, erros_na_ordem_de_sempre_com_a_extracao_durante_a_leitura) {
    teste::pasta_temporaria pasta;
    // The three files build on each other. The first has the extractor's error on page 2, the
    // second adds the long line on page 30, and the third also breaks page 35. In each the
    // expected message is that of the error lying furthest on, so the kind of error decides and
    // not its position.
    std::vector<sintetico::pagina> ps;
    for (int i = 1; i <= 40; ++i) {
        sintetico::pagina p = pagina_de_linhas(30, 0, i == 1 ? ASSINATURA : "x");
        p.textos.push_back({40, 400, "pagina " + std::to_string(i)});
        ps.push_back(p);
    }
    // Page 2: an amount beyond a double, which the extractor refuses.
    ps[1].altura = ps[29].altura = 500;
    ps[1].textos.push_back({40, 410, "Credor.........: 12.345.678/0001-90 ACME LTDA"});
    ps[1].textos.push_back({40, 425, "3.3.90.39.99 SERVICOS DE LIMPEZA"});
    // 400 digits are far beyond the largest double, about 1.8e308, so the conversion cannot give a
    // finite number. The creditor and service lines just above give the amount the context it
    // needs to be taken as a payment.
    ps[1].textos.push_back({40, 440, "15/03/2021 OB " + std::string(400, '9') + ",00", 0.5});
    sintetico::gravar_pdf("extrator.pdf", ps);
    // Page 30: a line longer than a report line can be.
    ps[29].textos.push_back({0, 440, "01/02/2021 " + std::string(5000, '1') + " ,11", 0.01});
    sintetico::gravar_pdf("longa.pdf", ps);
    std::string bytes = teste::ler_arquivo("longa.pdf");
    // Page 35's content object broken without moving any byte.
    bytes.replace(bytes.rfind(" obj", bytes.find("(pagina 35)")), 4, " jbo");
    teste::gravar_arquivo("danificada.pdf", bytes);
    // The 5015 in the second message is the length of the added line: 11 characters for
    // "01/02/2021 ", 5000 digits and 4 for " ,11".
    const struct {
        const char* arquivo;
        const char* mensagem;
    } casos[] = {
        {"extrator.pdf", "Valor fora do alcance"},
        {"longa.pdf", "tem uma linha de 5015 caracteres, longa demais"},
        {"danificada.pdf", "Não foi possível ler a página 35 do PDF 'danificada.pdf'"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        // The initial text matches none of the expected messages, so a run that throws nothing
        // fails the check below.
        std::string mensagem = "nenhum erro";
        testing::internal::CaptureStdout();
        try {
            pipeline::processar_pdf(c.arquivo, false, std::nullopt, true);
        } catch (const erro& e) {
            mensagem = e.what();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_THAT(mensagem, HasSubstr(c.mensagem));
    }
}

TEST(pipeline, resultado_sem_diagnostico_e_sem_planilha) {
    teste::pasta_temporaria pasta;
    const auto rel = gravar_relatorio("entrada/relatorio.maio.pdf", 3);
    testing::internal::CaptureStdout();
    // The arguments after the path turn the diagnostics on or off, limit the pages of the dumps,
    // and say whether to write the workbook. With both switches off the result is returned in
    // memory only.
    const resultado_tabela r =
        pipeline::processar_pdf("entrada/relatorio.maio.pdf", false, std::nullopt, false);
    const std::string impresso = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.registros, tabela_de_registros(rel.esperado.registros));
    EXPECT_EQ(r.totais_pdf, rel.esperado.totais_pdf);
    EXPECT_EQ(r.empresas_sem_cnpj, rel.esperado.empresas_sem_cnpj);
    EXPECT_EQ(impresso.find("Salvo em"), std::string::npos);
    EXPECT_EQ(impresso.find("Debug"), std::string::npos);
    // The output folder is made even when no workbook is asked for, but it stays empty.
    EXPECT_TRUE(fs::is_directory("resultados"));
    EXPECT_TRUE(fs::is_empty("resultados"));
    for (const char* f : {"dump_bruto_layout.txt", "dump_bruto_mupdf.txt", "debug_tipo2.txt"})
        EXPECT_FALSE(fs::exists(f)) << f;
}

TEST(pipeline, dumps_limitados_a_paginas) {
    teste::pasta_temporaria pasta;
    gravar_relatorio("r.pdf", 4);
    testing::internal::CaptureStdout();
    const auto r = pipeline::processar_pdf("r.pdf", true, 2, true);
    testing::internal::GetCapturedStdout();
    // The report has 4 pages and the limit is 2, so each dump stops after its second page heading
    // while the workbook is still written.
    EXPECT_EQ(ocorrencias(teste::ler_arquivo("dump_bruto_layout.txt"), " PÁGINA "), 2u);
    EXPECT_EQ(ocorrencias(teste::ler_arquivo("dump_bruto_mupdf.txt"), " PÁGINA "), 2u);
    EXPECT_TRUE(fs::exists("resultados/r.xlsx"));
    EXPECT_GT(r.registros.n_linhas(), 0u);
}

// What a document that cannot be read gives: an erro with a readable message, the folder
// "resultados" made, no workbook, nothing half-written.
TEST(pipeline, entradas_ruins) {
    teste::pasta_temporaria pasta;
    fs::create_directory("files");
    teste::gravar_arquivo("files/texto.pdf", "isto não é um PDF\n");
    teste::gravar_arquivo(
        "files/danificado.pdf",
        "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n\x01\x02\xff garbage");
    sintetico::gravar_pdf("files/sem_texto.pdf", {sintetico::pagina{}, sintetico::pagina{}});
    sintetico::pagina outra;
    outra.textos.push_back({40, 40, "RELATÓRIO DE EMPENHOS POR UNIDADE"});
    // Looks like the type 2 signature but has the colon right after the word, so the document has
    // text and still no known layout.
    outra.textos.push_back({40, 60, "Credor: 12.345.678/0001-90 ACME"});
    sintetico::gravar_pdf("files/outro_leiaute.pdf", {outra});

    struct caso {
        std::string arquivo;
        std::string mensagem;  // empty: the reader's own message, whatever it says
    };
    const caso casos[] = {
        {"files/nao_existe.pdf", ""},
        {"files/texto.pdf", ""},
        {"files/danificado.pdf", ""},
        {"files/sem_texto.pdf", pipeline::ERRO_SEM_TEXTO},
        {"files/outro_leiaute.pdf", pipeline::ERRO_DETECCAO},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        // Removed before each case so that finding the folder afterwards proves this very run made
        // it.
        fs::remove_all("resultados");
        testing::internal::CaptureStdout();
        try {
            pipeline::processar_pdf(c.arquivo, false, std::nullopt, true);
            // Records a failure without throwing, so it does not land in the catch below and the
            // remaining cases still run.
            ADD_FAILURE() << "sem erro";
        } catch (const erro& e) {
            if (!c.mensagem.empty()) {
                EXPECT_EQ(std::string(e.what()), c.mensagem);
            }
            EXPECT_GT(std::string(e.what()).size(), 10u);
        }
        // The file name is announced before the file is opened, so even a missing file gives this
        // line.
        EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 7), "Lendo: ");
        EXPECT_TRUE(fs::is_directory("resultados"));
        EXPECT_TRUE(fs::is_empty("resultados"));
    }
}

// The dumps are written before the check for text, because a document without text is one where
// they are most useful. The trace and the workbook come after that check and must not exist.
TEST(pipeline, sem_texto_em_diagnostico_ainda_grava_os_dumps) {
    teste::pasta_temporaria pasta;
    sintetico::gravar_pdf("vazio.pdf", {sintetico::pagina{}});
    testing::internal::CaptureStdout();
    EXPECT_THAT([] { pipeline::processar_pdf("vazio.pdf", true); },
                ThrowsMessage<erro>(testing::StrEq(pipeline::ERRO_SEM_TEXTO)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Lendo: vazio.pdf\n"
              "  -> Dump gravado em: dump_bruto_layout.txt\n"
              "  -> Dump MuPDF gravado em: dump_bruto_mupdf.txt\n");
    EXPECT_NE(teste::ler_arquivo("dump_bruto_layout.txt").find("(sem palavras)"),
              std::string::npos);
    EXPECT_FALSE(fs::exists("debug_tipo2.txt"));
    EXPECT_FALSE(fs::exists("resultados/vazio.xlsx"));
}

TEST(pipeline, lote_segue_apos_documento_ruim) {
    teste::pasta_temporaria pasta;
    // The names put the good file between two bad ones, so the batch has to go on after a failure
    // and also keep its result when a later file fails.
    const auto rel = gravar_relatorio("lote/b_bom.pdf", 2);
    teste::gravar_arquivo("lote/a_ruim.pdf", "não é PDF");
    sintetico::gravar_pdf("lote/c_vazio.pdf", {sintetico::pagina{}});
    teste::gravar_arquivo("lote/leia-me.txt", "ignorado");
    testing::internal::CaptureStdout();
    const auto r = pipeline::processar_pdf_batch("lote");
    // Ends the capture and splits what was printed at each newline. `std::exchange` hands over the
    // finished line and leaves `l` empty for the next one.
    const auto linhas = [] {
        std::vector<std::string> v;
        std::string l;
        for (char c : testing::internal::GetCapturedStdout()) {
            if (c == '\n')
                v.push_back(std::exchange(l, {}));
            else
                l += c;
        }
        return v;
    }();
    // Only the documents that succeeded are in the map, keyed by file name without the folder. The
    // failures are told in the printed text alone.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at("b_bom.pdf"), tabela_de_registros(rel.esperado.registros));
    EXPECT_TRUE(fs::exists("resultados/b_bom.xlsx"));

    std::string sep;
    // The character takes three bytes in UTF-8, so the line of 50 is built by appending strings;
    // the constructor that repeats a single char could not do it.
    for (int i = 0; i < 50; ++i) sep += "─";
    ASSERT_GE(linhas.size(), 6u);
    EXPECT_EQ(linhas[0], "Encontrados 3 PDF(s) em 'lote'");
    EXPECT_EQ(linhas[1], "");
    EXPECT_EQ(linhas[2], sep);
    // Built through fs::path because the separator between folder and file differs between
    // platforms.
    EXPECT_EQ(linhas[3], "Lendo: " + caminhos::utf8(fs::path("lote") / "a_ruim.pdf"));
    // A match at position 0 means the line starts with this prefix. What follows is the reader's
    // own message, which the test leaves open.
    EXPECT_EQ(linhas[4].rfind("  [ERRO] a_ruim.pdf: ", 0), 0u) << linhas[4];
    // The total is 3 and not 4 because the text file is not counted among the PDFs.
    EXPECT_EQ(linhas.back(), "Batch concluído: 1/3 arquivo(s) processado(s) com sucesso.");
    EXPECT_EQ(linhas[linhas.size() - 2], sep);
    EXPECT_EQ(linhas[linhas.size() - 3], "");
    EXPECT_NE(std::find(linhas.begin(), linhas.end(),
                        "  [ERRO] c_vazio.pdf: " + std::string(pipeline::ERRO_SEM_TEXTO)),
              linhas.end());
}

TEST(pipeline, lote_so_com_documentos_ruins) {
    teste::pasta_temporaria pasta;
    teste::gravar_arquivo("lote/um.pdf", "x");
    teste::gravar_arquivo("lote/dois.pdf", "y");
    testing::internal::CaptureStdout();
    // A batch in which every document fails still returns normally, with an empty map and a
    // summary of 0 out of 2.
    EXPECT_TRUE(pipeline::processar_pdf_batch("lote").empty());
    const std::string impresso = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ocorrencias(impresso, "  [ERRO] "), 2u);
    EXPECT_NE(impresso.find("Batch concluído: 0/2 arquivo(s) processado(s) com sucesso.\n"),
              std::string::npos);
}

}  // namespace
