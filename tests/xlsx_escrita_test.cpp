#include "planilhas/xlsx_escrita.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "apoio.h"
#include "base/erro.h"
#include "planilhas/xlsx_escrita_interno.h"

using namespace velmora;
using namespace velmora::xlsx;
using ::testing::HasSubstr;

namespace {

// Mixes text, double, int64_t, a missing cell and an empty text, the cases the width rule and the
// writer must tell apart. Tests depend on its positions: the header is sheet row 1, so
// linhas[1][1], 12345.67, lands in B3.
tabela exemplo() {
    tabela t;
    t.colunas = {"EMPRESA", "VALOR", "CODIGO", "OBS"};
    t.linhas = {{std::string("ALFA LTDA"), 1500.0, std::int64_t{6190}, celula{}},
                {std::string("Ação"), 12345.67, std::int64_t{-5}, std::string("")}};
    return t;
}

}  // namespace

TEST(xlsx_escrita, larguras_pela_regra_do_texto_mais_longo) {
    aba a = aba_de_tabela("Fornecedores", exemplo());
    ajustar_larguras(a);
    // Each expected width is the longest text of the column, header included, plus 4: here 9 + 4 =
    // 13, and 3 + 4 = 7 for "OBS".
    EXPECT_EQ(a.larguras.at(0), 13.0);  // "ALFA LTDA" = 9
    EXPECT_EQ(a.larguras.at(1), 12.0);  // "12345.67" = 8; 1500.0 counts 6
    EXPECT_EQ(a.larguras.at(2), 10.0);  // "CODIGO" = 6 beats "6190" and "-5"
    EXPECT_EQ(a.larguras.at(3), 7.0);   // header only
    EXPECT_EQ(largura_texto(celula{-12.5}), 5u);
    // Length is counted in characters, not bytes: the arrow takes three bytes in UTF-8 but adds
    // only one to the nine letters before it.
    EXPECT_EQ(largura_texto(celula{std::string("PAGAMENTO→")}), 10u);
    EXPECT_EQ(largura_texto(celula{}), 0u);
}

TEST(xlsx_escrita, grava_celulas_tipadas_formatos_e_larguras_exatas) {
    teste::pasta_temporaria tmp;
    aba a = aba_de_tabela("Conferência", exemplo());
    // Format coordinates are zero-based and count the header as row 0, so (1, 1) is B2 and (2, 0)
    // below is A3.
    a.formato_de(1, 1).numero = "#,##0.00";
    a.formato_de(2, 0).preenchimento = 0xFF9999;
    ajustar_larguras(a);
    salvar("saida.xlsx", {a});
    const std::string wb = teste::entrada_zip("saida.xlsx", "xl/workbook.xml");
    EXPECT_THAT(wb, HasSubstr("name=\"Conferência\""));
    const std::string ws = teste::entrada_zip("saida.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, HasSubstr("width=\"13\""));  // stored width is the rule's number itself
    // The stored number has no fraction, although the width rule measures the same value as
    // "1500.0".
    EXPECT_THAT(ws, HasSubstr("<v>1500</v>"));
    const std::string st = teste::entrada_zip("saida.xlsx", "xl/styles.xml");
    EXPECT_THAT(st, HasSubstr("formatCode=\"#,##0.00\""));
    // The fill is given as RGB and stored as ARGB with an opaque FF in front: 0xFF9999 becomes
    // FFFF9999.
    EXPECT_THAT(st, HasSubstr("<patternFill patternType=\"solid\"><fgColor "
                              "rgb=\"FFFF9999\"/><bgColor rgb=\"FFFF9999\"/>"));
    // no temporary file is left beside the workbook
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

// Every cell gets its own format, and only it: formats on ragged rows, the same format on
// cells apart, a format beside the written cells and one below the last row.
TEST(xlsx_escrita, cada_celula_recebe_o_seu_formato) {
    teste::pasta_temporaria tmp;
    aba a;
    a.nome = "F";
    a.celulas = {{std::string("A"), std::string("B"), std::string("C")},
                 {1.0, 2.0, 3.0},
                 {4.0},
                 {5.0, 6.0, 7.0}};
    // The formats overlap on purpose: numero_com_cor shares its number format with numero and its
    // fill with cor. A writer that told styles apart by one half alone would merge two of them.
    const formato numero{"#,##0.00", {}}, cor{"", 0xFF9999}, pct{"0.00%", {}},
        numero_com_cor{"#,##0.00", 0xFF9999};
    a.formatos[{1, 0}] = numero_com_cor;
    a.formatos[{1, 1}] = numero;
    a.formatos[{1, 2}] = cor;
    a.formatos[{2, 0}] = numero;
    a.formatos[{2, 2}] = cor;  // beside row 3's only cell
    a.formatos[{3, 0}] = cor;
    a.formatos[{3, 1}] = pct;
    a.formatos[{5, 0}] = cor;  // below the last row
    salvar("f.xlsx", {a});
    const std::string ws = teste::entrada_zip("f.xlsx", "xl/worksheets/sheet1.xml");
    std::map<std::string, std::string> estilo;  // cell -> style index ("" without one)
    // The style attribute is optional in the pattern; when it is absent, group 3 did not match and
    // converts to an empty string, which is how an unstyled cell gets "".
    const std::regex celula_xml("<c r=\"([A-Z]+[0-9]+)\"( s=\"([0-9]+)\")?");
    for (auto it = std::sregex_iterator(ws.begin(), ws.end(), celula_xml);
         it != std::sregex_iterator(); ++it)
        estilo[(*it)[1]] = (*it)[3];
    // The indexes are read from the file, not fixed here, so the test does not depend on the order
    // in which the writer numbers its styles.
    const std::string nc = estilo.at("A2"), n = estilo.at("B2"), c = estilo.at("C2"),
                      p = estilo.at("B4");
    // Four different formats must give four different indexes; without this check, the map
    // comparison below would also pass if all of them had collapsed into one.
    EXPECT_EQ(std::set<std::string>({nc, n, c, p}).size(), 4u);
    EXPECT_EQ(std::set<std::string>({nc, n, c, p}).count(""), 0u);
    const std::map<std::string, std::string> esperado = {
        {"A1", ""}, {"B1", ""}, {"C1", ""}, {"A2", nc}, {"B2", n},  {"C2", c},
        {"A3", n},  {"C3", c},  {"A4", c},  {"B4", p},  {"C4", ""}, {"A6", c},
    };
    // Comparing whole maps also rejects cells that should not be written: B3, between the value in
    // A3 and the lone format in C3, and anything in row 5.
    EXPECT_EQ(estilo, esperado);
}

// A column's number format, held once, is written as if each of its cells that holds a value
// had it: not on the header, not on a missing cell or an empty text; a cell's own number
// format wins and a row's fill joins it.
TEST(xlsx_escrita, formato_da_coluna_vale_para_cada_celula_com_valor) {
    teste::pasta_temporaria tmp;
    const formato numero{"#,##0.00", {}}, pct{"0.00%", {}}, numero_com_cor{"#,##0.00", 0xFF9999};
    aba por_coluna;
    por_coluna.nome = "F";
    por_coluna.celulas = {{std::string("A"), std::string("B")},
                          {std::string("x"), 1.0},
                          {std::string("y"), std::string()},
                          {std::string("z"), celula{}},
                          {std::string("w"), 2.0},
                          {std::string("v"), 3.0}};
    por_coluna.formato_coluna[1] = "#,##0.00";
    por_coluna.formatos[{4, 1}] = pct;
    por_coluna.preenchimento_linha[5] = 0xFF9999;
    // The copy is made after the pct override is set, so both sheets share it in B5. The column
    // and row settings are then swapped for the cell formats they should amount to; B3 (empty
    // text) and B4 (missing) get none.
    aba por_celula = por_coluna;
    por_celula.formato_coluna.clear();
    por_celula.formatos[{1, 1}] = numero;
    por_celula.formatos[{5, 1}] = numero_com_cor;
    // Column A has no number format, so the row's fill stands alone here, while in B6 it joins the
    // column's format.
    por_celula.formatos[{5, 0}] = formato{"", 0xFF9999};
    por_celula.preenchimento_linha.clear();
    // Checked in memory before saving, because a disagreement here names its row and column, which
    // a comparison of two XML texts would not.
    for (std::size_t l = 0; l < por_coluna.n_linhas(); ++l)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ(por_coluna.formato_efetivo(l, c), por_celula.formato_efetivo(l, c))
                << l << "," << c;
    salvar("coluna.xlsx", {por_coluna});
    salvar("celula.xlsx", {por_celula});
    EXPECT_EQ(teste::entrada_zip("coluna.xlsx", "xl/worksheets/sheet1.xml"),
              teste::entrada_zip("celula.xlsx", "xl/worksheets/sheet1.xml"));
    // Equal sheets only prove equal style indexes; the style tables must match too for those
    // indexes to mean the same formats.
    EXPECT_EQ(teste::entrada_zip("coluna.xlsx", "xl/styles.xml"),
              teste::entrada_zip("celula.xlsx", "xl/styles.xml"));
}

TEST(xlsx_escrita, falha_nao_estraga_o_arquivo_anterior) {
    teste::pasta_temporaria tmp;
    salvar("saida.xlsx", {aba_de_tabela("A", exemplo())});
    const std::string antes = teste::ler_arquivo("saida.xlsx");
    // Excel forbids a slash in a sheet name, which makes this save fail while a valid workbook
    // already sits at the same path.
    aba ruim = aba_de_tabela("nome/inválido", exemplo());
    EXPECT_THAT([&] { salvar("saida.xlsx", {ruim}); },
                ::testing::ThrowsMessage<erro>(HasSubstr("saida.xlsx")));
    EXPECT_EQ(teste::ler_arquivo("saida.xlsx"), antes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

// Sheets built one at a time; what runs before the complete workbook replaces the earlier one
// can still refuse it, and then nothing changes on disk.
TEST(xlsx_escrita, abas_produzidas_e_recusa_antes_de_substituir) {
    teste::pasta_temporaria tmp;
    salvar("saida.xlsx", {aba_de_tabela("A", exemplo())});
    const std::string antes = teste::ler_arquivo("saida.xlsx");
    // Records the sequence of calls: the producers and the final callback all append to it.
    std::vector<std::string> ordem;
    const std::vector<std::function<aba()>> produtores = {
        [&] {
            ordem.push_back("A");
            return aba_de_tabela("A", exemplo());
        },
        [&] {
            ordem.push_back("B");
            return aba_de_tabela("B", exemplo());
        },
    };
    EXPECT_THAT(
        [&] {
            // The callback throws after both sheets have been produced, the latest moment at which
            // the save can still be refused.
            salvar("saida.xlsx", produtores, {}, [&] {
                ordem.push_back("antes");
                throw erro("recusado");
            });
        },
        ::testing::ThrowsMessage<erro>(HasSubstr("recusado")));
    EXPECT_EQ(ordem, (std::vector<std::string>{"A", "B", "antes"}));
    EXPECT_EQ(teste::ler_arquivo("saida.xlsx"), antes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
    // The same producers run again and append to this captured vector, so the first run's entries
    // must go.
    ordem.clear();
    salvar("saida.xlsx", produtores, {}, [&] { ordem.push_back("antes"); });
    EXPECT_EQ(ordem, (std::vector<std::string>{"A", "B", "antes"}));
    // Without the throw the same call does replace the file, which shows that the refusal above
    // was what kept the old bytes.
    EXPECT_NE(teste::ler_arquivo("saida.xlsx"), antes);
    EXPECT_NE(teste::entrada_zip("saida.xlsx", "xl/worksheets/sheet2.xml"), "");
}

TEST(xlsx_escrita, numero_nao_finito_e_recusado_sem_estragar_o_anterior) {
    teste::pasta_temporaria tmp;
    salvar("saida.xlsx", {aba_de_tabela("A", exemplo())});
    const std::string antes = teste::ler_arquivo("saida.xlsx");
    // The first case pins the whole message, including cell and sheet; the others check the part
    // that differs. A date holding an infinite number must be refused like a plain one.
    const struct {
        celula valor;
        const char* trecho;
    } casos[] = {
        {std::numeric_limits<double>::infinity(),
         "a célula B3 da aba 'Soma' traz um número fora do alcance (inf)"},
        {-std::numeric_limits<double>::infinity(), "(-inf)"},
        {std::numeric_limits<double>::quiet_NaN(), "(nan)"},
        {data_hora{std::numeric_limits<double>::infinity()}, "a célula B3"},
    };
    for (const auto& c : casos) {
        tabela t = exemplo();
        // Starts from a fresh copy for each case and overwrites the second data row's VALOR; with
        // the header above, that is the B3 the messages name.
        t.linhas[1][1] = c.valor;
        EXPECT_THAT([&] { salvar("saida.xlsx", {aba_de_tabela("Soma", t)}); },
                    ::testing::ThrowsMessage<erro>(HasSubstr(c.trecho)));
    }
    // One comparison after the loop covers the four refusals, since a save that slipped through in
    // one of them would have changed these bytes.
    EXPECT_EQ(teste::ler_arquivo("saida.xlsx"), antes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(xlsx_escrita, pasta_inexistente_da_erro_em_portugues) {
    teste::pasta_temporaria tmp;
    EXPECT_THAT([&] { salvar("nao/existe/x.xlsx", {aba_de_tabela("A", exemplo())}); },
                ::testing::ThrowsMessage<erro>(HasSubstr("Não foi possível gravar a planilha")));
}

TEST(xlsx_escrita, numeros_com_ponto_mesmo_sob_localidade_de_virgula) {
    // The window runs under pt_BR, whose printf writes "1234,56".
    locale_t br = newlocale(LC_ALL_MASK, "pt_BR.UTF-8", static_cast<locale_t>(0));
    if (!br) GTEST_SKIP() << "localidade pt_BR.UTF-8 indisponível";
    // uselocale changes the calling thread only, so the comma locale is in force just for the save
    // between here and the restore.
    const locale_t anterior = uselocale(br);
    teste::pasta_temporaria tmp;
    salvar("br.xlsx", {aba_de_tabela("A", exemplo())});
    // The earlier locale goes back before br is freed, because a locale still in use by a thread
    // must not be freed.
    uselocale(anterior);
    freelocale(br);
    const std::string ws = teste::entrada_zip("br.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, HasSubstr("<v>12345.67</v>"));
    EXPECT_THAT(ws, ::testing::Not(HasSubstr("12345,67")));
}

TEST(xlsx_escrita, programa_encerrado_no_meio_da_gravacao_nao_deixa_arquivo_parcial) {
    teste::pasta_temporaria tmp;
    salvar("grande.xlsx", {aba_de_tabela("A", exemplo())});
    const std::string anterior = teste::ler_arquivo("grande.xlsx");
    // A child process starts writing a big workbook over it and ends at once, the way the
    // window ends when it is closed during a run.
    tabela grande;
    grande.colunas = {"A", "B"};
    // Enough rows to keep the writer busy while the loop below looks for its temporary file.
    for (int i = 0; i < 300000; ++i)
        grande.linhas.push_back({std::string("linha ") + std::to_string(i), 1.5 * i});
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this folder
    EXPECT_EXIT(
        {
            std::thread([&] { salvar("grande.xlsx", {aba_de_tabela("G", grande)}); }).detach();
            for (int i = 0; i < 20000; ++i) {
                // Waits for proof that writing has begun; ending sooner would test nothing.
                for (const auto& e : std::filesystem::directory_iterator("."))
                    if (e.path().filename().string().rfind(".~vm", 0) == 0) {
                        // _Exit runs no destructors and no exit handlers, so the temporary file
                        // has to be discarded by this explicit call first.
                        descartar_temporarios();
                        std::_Exit(0);
                    }
                // At most 20000 pauses of 100 microseconds, about two seconds of sleep; after that
                // the child exits with 1 and the expected code 0 is missed.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
    // Read by the parent after the child has ended: the old workbook must be whole, not replaced
    // by a partly written one.
    EXPECT_EQ(teste::ler_arquivo("grande.xlsx"), anterior);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(xlsx_escrita, grafico_colunas_ocultas_e_propriedades_do_documento) {
    teste::pasta_temporaria tmp;
    xlsx::aba a;
    a.nome = "Resumo DARF";  // a name with a blank is quoted inside the chart's ranges
    a.celulas = {{std::string("COD"), std::string("IRRF")},
                 {std::string("0561"), 10.5},
                 {std::string("6190"), 48.0}};
    // Column B is both hidden and plotted, the combination that the check for plotVisOnly depends
    // on.
    a.colunas_ocultas = {1};
    a.larguras[1] = 8.0;
    // Rows and columns are zero-based here: rows 1 to 2 with columns 0 and 1 become $A$2:$A$3 and
    // $B$2:$B$3 in the chart.
    a.grafico = xlsx::grafico_colunas{"IRRF por código", 1, 2, 0, 1, 0, 3, "#,##0.00"};
    xlsx::propriedades p;
    p.titulo = "Cálculo do IRRF — x.pdf";
    p.autor = "Velmora";
    xlsx::salvar("g.xlsx", {a}, p);
    const std::string grafico = teste::entrada_zip("g.xlsx", "xl/charts/chart1.xml");
    EXPECT_THAT(grafico, HasSubstr("<c:f>'Resumo DARF'!$A$2:$A$3</c:f>"));
    EXPECT_THAT(grafico, HasSubstr("<c:f>'Resumo DARF'!$B$2:$B$3</c:f>"));
    EXPECT_THAT(grafico, HasSubstr("IRRF por código"));
    // Data in hidden columns is plotted: the "visible cells only" flag is left out.
    EXPECT_THAT(grafico, ::testing::Not(HasSubstr("plotVisOnly")));
    const std::string folha = teste::entrada_zip("g.xlsx", "xl/worksheets/sheet1.xml");
    // Hiding a column keeps its own width, so it has a sensible size when the user shows it again.
    EXPECT_THAT(folha, HasSubstr("width=\"8\" hidden=\"1\""));
    const std::string core = teste::entrada_zip("g.xlsx", "docProps/core.xml");
    EXPECT_THAT(core, HasSubstr("<dc:title>Cálculo do IRRF — x.pdf</dc:title>"));
    EXPECT_THAT(core, HasSubstr("<dc:creator>Velmora</dc:creator>"));
}

TEST(xlsx_escrita, preparar_impressao_de_tabela_com_e_sem_linhas) {
    struct caso {
        std::size_t linhas;
        xlsx::area filtro;
    };
    for (const caso c : {caso{0, {0, 0, 0, 2}}, caso{5, {0, 0, 5, 2}}}) {
        SCOPED_TRACE(c.linhas);
        xlsx::aba a;
        a.celulas.push_back({std::string("A"), std::string("B"), std::string("C")});
        for (std::size_t i = 0; i < c.linhas; ++i) a.celulas.push_back({1.0, 2.0});
        xlsx::preparar_impressao(a);
        EXPECT_TRUE(a.impressao.paisagem);
        EXPECT_EQ(a.impressao.escala, 100u);  // narrow: full size, one page wide
        EXPECT_EQ(a.impressao.colunas_repetidas, 0u);
        EXPECT_EQ(a.impressao.linhas_repetidas, 1u);
        EXPECT_EQ(a.impressao.linhas_congeladas, 1u);
        EXPECT_EQ(a.impressao.filtro, c.filtro);
        EXPECT_EQ(a.impressao.rodape, "&L&F&R&A — Página &P de &N");
        // bold header; data rows keep no format of their own
        EXPECT_EQ(a.formatos.size(), 3u);
        for (std::size_t col = 0; col < 3; ++col) EXPECT_TRUE(a.formatos.at({0, col}).negrito);
    }
}

TEST(xlsx_escrita, impressao_nunca_abaixo_de_8_pontos) {
    // Widths in characters of each column; long texts in the columns marked so.
    struct caso {
        const char* nome;
        std::vector<double> larguras;
        std::set<std::size_t> texto_longo;
        unsigned escala_minima, escala_maxima;
        std::size_t repetidas;
    };
    const caso casos[] = {
        {"estreita: inteira numa página", {12, 20, 14}, {}, 100, 100, 0},
        {"um pouco larga: encolhe numa página", {30, 30, 30, 30, 20, 20}, {}, 73, 99, 0},
        // the IRRF sheet's columns, long texts included: over two pages, names repeated
        {"IRRF", {40, 22, 60, 13, 70, 20, 14, 15, 12, 11, 80}, {0, 2, 4, 10}, 73, 100, 2},
        {"larguíssima: o mínimo, mais páginas", std::vector<double>(60, 30.0), {}, 73, 73, 2},
    };
    for (const caso& c : casos) {
        SCOPED_TRACE(c.nome);
        xlsx::aba a;
        std::vector<celula> cabecalho, linha;
        for (std::size_t i = 0; i < c.larguras.size(); ++i) {
            cabecalho.emplace_back(std::string("C") + std::to_string(i));
            linha.emplace_back(
                c.texto_longo.count(i)
                    ? celula{std::string(static_cast<std::size_t>(c.larguras[i]), 'x')}
                    : celula{1.0});
        }
        a.celulas = {cabecalho, linha};
        for (std::size_t i = 0; i < c.larguras.size(); ++i) a.larguras[i] = c.larguras[i];
        xlsx::preparar_impressao(a);
        EXPECT_GE(a.impressao.escala * 11.0 / 100.0, xlsx::MENOR_FONTE_IMPRESSA);
        EXPECT_GE(a.impressao.escala, c.escala_minima);
        EXPECT_LE(a.impressao.escala, c.escala_maxima);
        EXPECT_EQ(a.impressao.colunas_repetidas, c.repetidas);
        EXPECT_FALSE(a.impressao.uma_pagina_de_largura);
        for (std::size_t i = 0; i < c.larguras.size(); ++i) {
            const bool longa = c.texto_longo.count(i) && c.larguras[i] > xlsx::LARGURA_TEXTO_MAXIMA;
            EXPECT_EQ(a.colunas_quebradas.count(i), longa ? 1u : 0u) << i;
            EXPECT_LE(a.larguras[i], longa ? xlsx::LARGURA_TEXTO_MAXIMA : c.larguras[i]) << i;
        }
        // a row whose long texts wrap is as tall as their lines
        if (!a.colunas_quebradas.empty()) {
            EXPECT_GT(a.alturas.at(1), 15.0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Temporary files: short names, signals, files left by a killed writer, a full disk

namespace {

/// The temporary files of this writer in `pasta`.
std::vector<std::string> temporarios_em(const std::filesystem::path& pasta) {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(pasta))
        if (e.path().filename().string().starts_with(".~vm"))
            r.push_back(e.path().filename().string());
    return r;
}

// Spells a process id the way the writer's temporary names do, least significant digit first and
// each inserted at the front: 36 gives "10" and 1295 gives "zz". The do-while makes 0 come out as
// "0". v must not be negative, since v % 36 indexes the digit string.
std::string em_base36(long v) {
    std::string r;
    do {
        r.insert(r.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v);
    return r;
}

tabela grande(int linhas) {
    tabela t;
    t.colunas = {"A", "B", "C"};
    for (int i = 0; i < linhas; ++i)
        t.linhas.push_back({std::string("linha ") + std::to_string(i), 1.5 * i,
                            std::string("um texto que se repete em cada linha")});
    return t;
}

/// A child process that writes a big workbook into "saida"; returns its pid once its
/// temporary file exists (-1 when it never appeared).
pid_t filho_gravando(const tabela& t) {
    // Precondition: "saida" exists and holds no temporary file yet, because the first one seen is
    // taken as the child's. The table is built by the caller before the fork, so the child starts
    // writing at once from its inherited copy.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            salvar("saida/grande.xlsx", {aba_de_tabela("G", t)});
        } catch (...) {
        }
        // The child must end here whether the save worked or threw; returning would let a second
        // process carry on with the rest of the test. The code 3 also tells a normal end from
        // death by a signal.
        std::_Exit(3);
    }
    // About ten seconds of sleep at most; past that the child is killed and reaped, so that no
    // stray writer outlives the failed test.
    for (int i = 0; i < 100000; ++i) {
        if (!temporarios_em("saida").empty()) return pid;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

TEST(xlsx_escrita, nome_temporario_cabe_onde_cabe_o_nome_final) {
    teste::pasta_temporaria tmp;
    // 255 bytes is the longest file name; the temporary one must not need more.
    const std::string nome = std::string(240, 'r') + "_irrf.xlsx";
    // The final name leaves only 5 bytes below the limit, so a temporary name built by adding
    // ".~vm", an id and a suffix to it would not fit.
    ASSERT_EQ(nome.size(), 250u);
    EXPECT_NO_THROW(salvar(nome, {aba_de_tabela("A", exemplo())}));
    EXPECT_TRUE(std::filesystem::is_regular_file(nome));
    EXPECT_TRUE(temporarios_em(".").empty());
}

TEST(xlsx_escrita, sigterm_e_sigint_durante_a_gravacao_removem_o_temporario) {
    teste::pasta_temporaria tmp;
    std::filesystem::create_directory("saida");
    const tabela t = grande(400000);
    for (const int sinal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sinal);
        const pid_t pid = filho_gravando(t);
        ASSERT_GT(pid, 0) << "o arquivo temporário não apareceu";
        ::kill(pid, sinal);
        int status = 0;
        // Waiting does two things: it reaps the child and makes sure its cleanup is over before
        // the folder is inspected.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Killed by the signal itself, as without the cleanup, unless it had finished.
        if (WIFSIGNALED(status)) {
            // A handler that removed the file and then exited normally would hide the cause of
            // death from the parent process, so the signal itself must be reported.
            EXPECT_EQ(WTERMSIG(status), sinal);
        }
        EXPECT_TRUE(temporarios_em("saida").empty());
        // A child that finished before the signal came leaves its workbook; removing it gives the
        // next signal the same starting point. Nothing happens if it is absent.
        std::filesystem::remove("saida/grande.xlsx");
    }
}

TEST(xlsx_escrita, temporario_deixado_por_sigkill_e_removido_pela_proxima_gravacao) {
    teste::pasta_temporaria tmp;
    std::filesystem::create_directory("saida");
    const pid_t pid = filho_gravando(grande(400000));
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // SIGKILL cannot be caught, so the file stays behind. The child has been reaped by now, so its
    // id no longer belongs to a process.
    const auto deixados = temporarios_em("saida");
    ASSERT_EQ(deixados.size(), 1u);

    // Names that only look like ours, and one whose writer is alive, stay.
    const std::string vivo = ".~vm" + em_base36(static_cast<long>(::getppid())) + ".0";
    // The parent process stands in for a live writer. The other names each break the pattern of
    // ".~vm", base-36 id, dot, suffix: no id, a capital letter, no suffix, one dot too many.
    for (const std::string& nome : {vivo, std::string(".~vm.0"), std::string(".~vmX1.0"),
                                    std::string(".~vm12"), std::string(".~vmab.c.d")})
        teste::gravar_arquivo("saida/" + nome, "x");
    // Ours, by this process, but written by nobody now: left by an earlier process that had
    // the same id.
    const std::string meu = ".~vm" + em_base36(static_cast<long>(::getpid())) + ".zz";
    teste::gravar_arquivo("saida/" + meu, "x");

    // Saving a different workbook in the same folder is what triggers the removal; the abandoned
    // file need not belong to the same target.
    salvar("saida/outro.xlsx", {aba_de_tabela("A", exemplo())});
    auto restantes = temporarios_em("saida");
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::sort(restantes.begin(), restantes.end());
    std::vector<std::string> esperados = {vivo, ".~vm.0", ".~vmX1.0", ".~vm12", ".~vmab.c.d"};
    std::sort(esperados.begin(), esperados.end());
    // Equality covers both directions: the killed child's file and the one with this process's id
    // are gone, and the five others are untouched.
    EXPECT_EQ(restantes, esperados);
}

TEST(xlsx_escrita, disco_cheio_em_portugues) {
    teste::pasta_temporaria tmp;
    std::filesystem::create_directory("cheio");
    const std::string opcoes = "size=64k";
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped, not failed,
    // without them.
    if (::mount("tmpfs", "cheio", "tmpfs", 0, opcoes.c_str()) != 0)
        GTEST_SKIP() << "sem permissão para montar um disco pequeno";
    // Declared after tmp and therefore destroyed before it: the small disk is unmounted before the
    // temporary folder is cleaned up, even when FAIL returns early.
    struct desmonta {
        ~desmonta() { ::umount("cheio"); }
    } d;
    try {
        salvar("cheio/grande.xlsx", {aba_de_tabela("G", grande(50000))});
        FAIL() << "gravou num disco de 64 KiB";
    } catch (const erro& e) {
        EXPECT_THAT(std::string(e.what()),
                    ::testing::StartsWith("Disco cheio ao gravar a planilha 'cheio/grande.xlsx'"));
    }
    // Still looks inside the mounted disk, since d unmounts it only at the end of the test.
    EXPECT_TRUE(temporarios_em("cheio").empty());
    EXPECT_FALSE(std::filesystem::exists("cheio/grande.xlsx"));
}

TEST(xlsx_escrita, celulas_formatadas_fora_das_linhas_escritas_saem_em_ordem) {
    // Rows are streamed: a fill on an empty cell past the table, and a row of fills alone
    // past the last row, still land where they belong.
    teste::pasta_temporaria tmp;
    aba a = aba_de_tabela("A", exemplo());
    // The table fills columns A to D and rows 1 to 3, so this is G2, past the row's end, and the
    // next one is A6, with two unwritten rows in between.
    a.formato_de(1, 6).preenchimento = 0xFF9999;
    a.formato_de(5, 0).preenchimento = 0x99FF99;
    a.formato_de(2, 1).numero = "#,##0.00";
    salvar("f.xlsx", {a});
    const std::string ws = teste::entrada_zip("f.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, HasSubstr("r=\"G2\""));
    EXPECT_THAT(ws, HasSubstr("r=\"A6\""));
    // G2 must come out before row 3 begins; written after the table's rows, it would break the
    // ascending row order that the format requires.
    EXPECT_LT(ws.find("r=\"G2\""), ws.find("r=\"A3\""));
    EXPECT_LT(ws.find("r=\"B3\""), ws.find("r=\"A6\""));
}

// What no spreadsheet would open is refused, naming why, and leaves no file behind.
TEST(xlsx_escrita, recusa_o_que_a_planilha_nao_comporta) {
    teste::pasta_temporaria tmp;
    const auto com = [](std::size_t linha, std::size_t coluna, celula v) {
        aba a;
        a.nome = "A";
        a.celulas.resize(linha + 1);
        a.celulas[linha].resize(coluna + 1);
        a.celulas[linha][coluna] = std::move(v);
        return a;
    };
    const auto nomeada = [](std::string nome) {
        aba a = aba_de_tabela("A", exemplo());
        a.nome = std::move(nome);
        return a;
    };
    const struct {
        const char* caso;
        std::vector<aba> abas;
        const char* trecho;
    } casos[] = {
        {"texto longo", {com(1, 0, std::string(32768, 'x'))}, "32.767 caracteres"},
        {"texto longo em acentos",
         {com(1, 0,
              [] {
                  std::string s;
                  for (int i = 0; i < 32768; ++i) s += "ç";
                  return s;
              }())},
         "32.767 caracteres"},
        {"coluna além da última", {com(0, 16384, 1.0)}, "limite de linhas ou colunas"},
        {"nome repetido", {nomeada("IRRF"), nomeada("irrf")}, "nome de aba inválido: 'irrf'"},
        {"nome longo", {nomeada(std::string(32, 'n'))}, "nome de aba inválido"},
        {"nome com colchete", {nomeada("[x]")}, "nome de aba inválido"},
        {"nome entre apóstrofos", {nomeada("'x'")}, "nome de aba inválido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_THAT([&] { salvar("x.xlsx", c.abas); },
                    ::testing::ThrowsMessage<erro>(HasSubstr(c.trecho)));
        EXPECT_TRUE(std::filesystem::is_empty(".")) << "ficou um arquivo";
    }
    // 32,767 code points of two bytes each fit.
    std::string cabe;
    for (int i = 0; i < 32767; ++i) cabe += "ç";
    EXPECT_NO_THROW(salvar("x.xlsx", {com(1, 0, cabe)}));
}

// Texts reach the XML escaped: markup characters as entities, control characters other than
// tab and line feed as "_xHHHH_", blanks at either end kept, broken UTF-8 mended, and a NUL
// ends the text as a spreadsheet keeps it.
TEST(xlsx_escrita, textos_escapados_no_xml) {
    teste::pasta_temporaria tmp;
    aba a;
    a.nome = "T";
    a.celulas = {{std::string("A & <B> \"C\"")},
                 {std::string("linha\x01\x0d\x1f"
                              "fim")},
                 {std::string(" com brancos\t")},
                 {std::string("a\tb\nc")},
                 {std::string("quebrado \xC3 aqui")},
                 {std::string("antes\0depois", 12)}};
    salvar("t.xlsx", {a});
    const std::string ws = teste::entrada_zip("t.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, HasSubstr("<t>A &amp; &lt;B&gt; \"C\"</t>"));
    EXPECT_THAT(ws, HasSubstr("<t>linha_x0001__x000D__x001F_fim</t>"));
    EXPECT_THAT(ws, HasSubstr("<t xml:space=\"preserve\"> com brancos\t</t>"));
    EXPECT_THAT(ws, HasSubstr("<t>a\tb\nc</t>"));
    EXPECT_THAT(ws, HasSubstr("<t>quebrado \xEF\xBF\xBD aqui</t>"));
    EXPECT_THAT(ws, HasSubstr("<t>antes</t>"));
    EXPECT_THAT(ws, ::testing::Not(HasSubstr("depois")));
}

// Numbers are written with the fewest digits that read back as the same double, plain or
// with an exponent as spreadsheet files write them; every double reads back as itself.
TEST(xlsx_escrita, numeros_com_o_menor_texto_que_volta_ao_mesmo_valor) {
    teste::pasta_temporaria tmp;
    const struct {
        double valor;
        const char* texto;
    } casos[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1500.0, "1500"},
        {0.012, "0.012"},
        {999.94, "999.94"},  // sixteen digits would say 999.9400000000001
        {-1234.56, "-1234.56"},
        {850.0 / 9.0, "94.44444444444444"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.01, "0.01"},
        {-0.05, "-0.05"},
        {0.5, "0.5"},
        {44212.0, "44212"},  // a date's serial
        {9999999999999.99, "9999999999999.99"},
        {1e13, "10000000000000"},
        {1e15, "1000000000000000"},
        {1e16, "1E+16"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.5e-300, "1.5E-300"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
    };
    aba a;
    a.nome = "N";
    for (const auto& c : casos) a.celulas.push_back({c.valor});
    std::mt19937_64 aleatorio(2026);
    std::vector<double> sorteados;
    while (sorteados.size() < 5000) {
        const std::uint64_t bits = aleatorio();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) sorteados.push_back(d);
    }
    for (const double d : sorteados) a.celulas.push_back({d});
    salvar("n.xlsx", {a});
    const std::string ws = teste::entrada_zip("n.xlsx", "xl/worksheets/sheet1.xml");
    std::vector<std::string> textos;
    const std::regex v("<v>([^<]*)</v>");
    for (auto it = std::sregex_iterator(ws.begin(), ws.end(), v); it != std::sregex_iterator();
         ++it)
        textos.push_back((*it)[1]);
    ASSERT_EQ(textos.size(), std::size(casos) + sorteados.size());
    for (std::size_t i = 0; i < std::size(casos); ++i) EXPECT_EQ(textos[i], casos[i].texto);
    for (std::size_t i = 0; i < sorteados.size(); ++i) {
        const std::string& t = textos[std::size(casos) + i];
        double lido = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), lido);
        ASSERT_TRUE(r.ec == std::errc{} && r.ptr == t.data() + t.size()) << t;
        EXPECT_EQ(lido, sorteados[i]) << t;
    }
}

// Amounts and dates are whole numbers of cents: they take a short way to the same text, which
// must be the fewest digits that read back, as the standard library gives them.
TEST(xlsx_escrita, centavos_com_o_mesmo_texto_que_o_caminho_geral) {
    std::mt19937_64 aleatorio(2027);
    std::uniform_int_distribution<long long> centavos(-999'999'999'999'999LL,
                                                      999'999'999'999'999LL);
    std::uniform_int_distribution<int> passos(-3, 3);
    std::vector<double> valores = {
        0.01, 0.1,         0.99,     1.0,   100.0, 999.94, 1e12, 9999999999999.99,
        1e13, 1e13 - 0.01, -4327.57, 1.005, 0.07};
    for (int i = 0; i < 200000; ++i) {
        const double v = static_cast<double>(centavos(aleatorio)) / 100.0;
        valores.push_back(v);
        // Its neighbours are no whole cents (or are, by rounding): either way the same text.
        double w = v;
        for (int k = passos(aleatorio); k != 0; k += k > 0 ? -1 : 1)
            w = std::nextafter(w, k > 0 ? 1e300 : -1e300);
        valores.push_back(w);
    }
    for (const double v : valores) {
        if (std::fabs(v) < 1e-4) continue;  // written with an exponent
        char obtido[32];
        const std::size_t n = escrever_numero(obtido, v);
        char esperado[400];
        const auto r =
            std::to_chars(esperado, esperado + sizeof esperado, v, std::chars_format::fixed);
        ASSERT_EQ(std::string_view(obtido, n), std::string_view(esperado, r.ptr)) << v;
    }
}

// Row heights are a map kept as a list: rows given out of order still come out in order,
// once each, with the last height given.
TEST(xlsx_escrita, alturas_em_ordem_de_linha_uma_vez_cada) {
    xlsx::alturas_linhas a;
    a[5] = 30.0;
    a[9] = 45.0;
    a[2] = 15.0;  // before the others
    a[9] = 60.0;  // again: replaced
    a[7] = 20.0;  // between two
    std::vector<std::pair<std::size_t, double>> visto(a.begin(), a.end());
    EXPECT_EQ(visto, (std::vector<std::pair<std::size_t, double>>{
                         {2, 15.0}, {5, 30.0}, {7, 20.0}, {9, 60.0}}));
    EXPECT_EQ(a.at(9), 60.0);
    EXPECT_EQ(a.count(5), 1u);
    EXPECT_EQ(a.count(6), 0u);
    EXPECT_EQ(a.find(6), a.end());
    EXPECT_THROW((void)a.at(6), std::out_of_range);
}
