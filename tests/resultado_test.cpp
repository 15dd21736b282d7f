/*
 * Tests the result workbook: the fills, number formats and widths of its sheets, the file that is
 * saved, and the summary built in memory from the same content. Most tests build rows with casado
 * or sem_par, wrap them with irrf, and either format a sheet directly or pass everything through
 * conteudo_de to salvar_resultado or montar_memoria. Tests that save do so under a relative
 * "resultados" folder, so they first create a pasta_temporaria. Two tests hand the saved file to
 * openpyxl or LibreOffice, and are skipped where those are not installed.
 */
#include "resultado/resultado.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <variant>

#include "apoio.h"
#include "base/datas.h"
#include "base/erro.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha.h"
#include "resultado/conferencia.h"

using namespace velmora;
using namespace velmora::resultado;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

// What the writer writes, from the parts the tests vary.
resultado::conteudo conteudo_de(std::string entrada, tabela casada, tabela conf,
                                std::set<std::string> sem_cnpj = {},
                                std::vector<contribuicao> contribuicoes = {}) {
    // Fields not set here keep their defaults. A test that needs another one, such as fora, sets
    // it on the returned object.
    resultado::conteudo c;
    c.entrada = std::move(entrada);
    c.casada = std::move(casada);
    c.conferencia = std::move(conf);
    c.empresas_sem_cnpj = std::move(sem_cnpj);
    c.contribuicoes = std::move(contribuicoes);
    return c;
}

// The tests address cells by position in this list, counting from 0: 3 is VALOR, 5 SIMILARIDADE, 6
// PERCENTUAL, 8 IRRF, 9 REVISAO and 10 OBSERVACAO. Moving a column means changing those indexes
// and the rows built by casado and sem_par.
const std::vector<std::string> COLUNAS_IRRF{
    "EMPRESA",    "CNPJ",        "SERVIÇO", "VALOR",   "SERVICO_CANONICO", "SIMILARIDADE",
    "PERCENTUAL", "CODIGO_DARF", "IRRF",    "REVISAO", "OBSERVACAO"};

// The note of an unmatched service. For a company without a CNPJ the result is expected to replace
// it, so tests look both for its presence and for its absence.
const std::string SEM_NOTA = "Sem correspondência — revisão manual necessária";

// A row whose service was matched. IRRF is a fixed 48.0, which fits the rate of 0.048 only when
// the amount is 1000.0; a test that cares about the tax must set cell 8 itself. With an empty
// amount the IRRF is empty too.
std::vector<celula> casado(std::string empresa, std::string cnpj, celula valor) {
    return {empresa,
            cnpj,
            std::string("SERVICOS DE LIMPEZA"),
            valor,
            std::string("LIMPEZA E CONSERVAÇÃO"),
            92.5,
            0.048,
            std::int64_t{6190},
            vazia(valor) ? celula{} : celula{48.0},
            std::string("N"),
            celula{}};
}

// A row without a match: the canonical service, percentage, code and IRRF are empty, and REVISAO
// is "S". The similarity of 31.0 stays filled, so a low score alone does not make a cell empty.
std::vector<celula> sem_par(std::string empresa, std::string cnpj, double valor) {
    return {empresa,  cnpj,     std::string("XYZ"), valor,   celula{}, 31.0, celula{},
            celula{}, celula{}, std::string("S"),   SEM_NOTA};
}

// Each row must have its cells in the order of COLUNAS_IRRF, since nothing here checks the length.
tabela irrf(std::vector<std::vector<celula>> linhas) {
    tabela t;
    t.colunas = COLUNAS_IRRF;
    t.linhas = std::move(linhas);
    return t;
}

// A fill can be recorded for a whole row or for single cells, so both places are searched. Looking
// at one of them would let a coloured row pass as plain.
bool tem_preenchimento(const xlsx::aba& a, std::size_t linha) {
    if (a.preenchimento_linha.count(linha)) return true;
    for (const auto& [pos, f] : a.formatos)
        if (pos.first == linha && f.preenchimento) return true;
    return false;
}

// Asks for the effective format, the one that applies to the cell wherever it was set. An empty
// string stands for the general format.
std::string formato_numero(const xlsx::aba& a, std::size_t l, std::size_t c) {
    return a.formato_efetivo(l, c).numero;
}

// Gives no value when the cell has no fill, which is what lets tests compare against std::nullopt
// or use the result as a condition.
std::optional<std::uint32_t> preenchimento(const xlsx::aba& a, std::size_t l, std::size_t c) {
    return a.formato_efetivo(l, c).preenchimento;
}

// Several companies in one test share this CNPJ. They remain apart in the totals because those are
// keyed by CNPJ and company name together.
const std::string C1 = "12.345.678/0001-90";

}  // namespace

TEST(resultado, aba_irrf_toda_casada_fica_sem_preenchimento) {
    // Row 0 of the sheet is the header, so data row i of the table is sheet row i + 1. The second
    // argument of formatar_aba_irrf is the number of data rows, here 2.
    auto a = xlsx::aba_de_tabela("IRRF", irrf({casado("A", C1, 1000.0), casado("B", C1, 2.5)}));
    formatar_aba_irrf(a, 2);
    for (std::size_t l = 0; l <= 2; ++l) EXPECT_FALSE(tem_preenchimento(a, l));
    EXPECT_EQ(formato_numero(a, 1, 6), "0.00%");
    EXPECT_EQ(formato_numero(a, 1, 3), "#,##0.00");
    EXPECT_EQ(formato_numero(a, 1, 8), "#,##0.00");
    EXPECT_EQ(formato_numero(a, 0, 3), "");     // header row keeps the general format
    EXPECT_EQ(formato_numero(a, 1, 5), "0.0");  // SIMILARIDADE as "94.4", not "94.4444444444444"
}

TEST(resultado, linha_sem_servico_canonico_fica_vermelha_de_ponta_a_ponta) {
    // The first row is matched but has no amount, the second has an amount but no match. This
    // separates the two rules: a number format needs a value in the cell, and the red fill needs a
    // missing canonical service.
    auto a = xlsx::aba_de_tabela("IRRF", irrf({casado("A", C1, celula{}), sem_par("B", C1, 10.0)}));
    formatar_aba_irrf(a, 2);
    // matched row without an amount: no format where there is no value
    EXPECT_EQ(formato_numero(a, 1, 3), "");
    EXPECT_EQ(formato_numero(a, 1, 8), "");
    EXPECT_FALSE(tem_preenchimento(a, 1));
    // unmatched row: every cell of the table's width red, empty ones included, no % format
    for (std::size_t c = 0; c < COLUNAS_IRRF.size(); ++c)
        EXPECT_EQ(preenchimento(a, 2, c), VERMELHO);
    // The table has 11 columns, at indexes 0 to 10, so this is the first one past it: the band
    // must end with the table and not run on across the sheet.
    EXPECT_FALSE(preenchimento(a, 2, COLUNAS_IRRF.size()));
    EXPECT_EQ(formato_numero(a, 2, 6), "");
    EXPECT_EQ(formato_numero(a, 2, 8), "");
    EXPECT_EQ(formato_numero(a, 2, 3), "#,##0.00");
}

TEST(resultado, servico_marcado_para_revisao_fica_laranja_e_nada_mais_muda) {
    // REVISAO "S" on a matched row: orange. Unmatched rows (also "S") stay red; "N" and an
    // empty flag stay plain. Cells, number formats and widths are those of an unflagged row.
    auto marcado = casado("C", C1, 500.0);
    // Cell 9 is REVISAO. The rest of the row stays as casado built it, so a change in colour can
    // come only from the flag.
    marcado[9] = std::string("S");
    auto sem_flag = casado("D", C1, 3.0);
    sem_flag[9] = celula{};
    const tabela t = irrf({casado("A", C1, 1000.0), marcado, sem_par("B", C1, 10.0), sem_flag});
    auto a = xlsx::aba_de_tabela("IRRF", t);
    formatar_aba_irrf(a, 4);
    // Sheet rows and their expected fill. Row 3 is flagged "S" as well, yet red wins over orange
    // because it has no canonical service.
    const std::pair<std::size_t, std::optional<std::uint32_t>> esperado[] = {
        {1, std::nullopt}, {2, LARANJA}, {3, VERMELHO}, {4, std::nullopt}};
    for (const auto& [linha, cor] : esperado) {
        SCOPED_TRACE(linha);
        for (std::size_t c = 0; c < COLUNAS_IRRF.size(); ++c)
            EXPECT_EQ(preenchimento(a, linha, c), cor);
        EXPECT_FALSE(preenchimento(a, linha, COLUNAS_IRRF.size()));
    }
    // Formatting must leave the contents alone, so the cells are compared with those of a sheet
    // just built from the same table.
    EXPECT_EQ(a.celulas, xlsx::aba_de_tabela("IRRF", t).celulas);
    auto sem_marca = t;
    // Index 1 here is sheet row 2, the orange one, because the table's rows do not count the
    // header. Sheet b thus differs from a by that flag alone.
    sem_marca.linhas[1][9] = std::string("N");
    auto b = xlsx::aba_de_tabela("IRRF", sem_marca);
    formatar_aba_irrf(b, 4);
    for (std::size_t c = 0; c < COLUNAS_IRRF.size(); ++c)
        EXPECT_EQ(formato_numero(a, 2, c), formato_numero(b, 2, c));
    EXPECT_EQ(a.larguras, b.larguras);
    EXPECT_EQ(a.impressao, b.impressao);
}

// One supplier for each status. A has 10.00 in both sources and is green, B has 10.00 against
// 99.00 and is red, and C is missing from the totals and is yellow.
TEST(resultado, conferencia_colorida_pelo_status) {
    totais_map totais;
    totais[{C1, "A"}] = 10.0;
    totais[{C1, "B"}] = 99.0;
    const tabela regs =
        tabela_de_registros({{"A", C1, "S", 10.0}, {"B", C1, "S", 10.0}, {"C", C1, "S", 1.0}});
    const tabela t = conferencia::construir_conferencia(regs, totais);
    auto a = xlsx::aba_de_tabela("Conferência", t);
    formatar_aba_conferencia(a, t.n_linhas());
    EXPECT_EQ(preenchimento(a, 1, 0), VERDE);
    EXPECT_EQ(preenchimento(a, 2, 5), VERMELHO);
    EXPECT_EQ(preenchimento(a, 3, 3), AMARELO);  // empty TOTAL_PDF cell still gets the band
    EXPECT_EQ(formato_numero(a, 1, 2), "#,##0.00");
    EXPECT_EQ(formato_numero(a, 1, 4), "#,##0.00");
    // C has no printed total, so columns 3 and 4 are expected without a number format, while
    // column 2, its own sum, keeps one.
    EXPECT_EQ(formato_numero(a, 3, 3), "");
    EXPECT_EQ(formato_numero(a, 3, 4), "");
    EXPECT_EQ(formato_numero(a, 3, 2), "#,##0.00");
    EXPECT_FALSE(tem_preenchimento(a, 0));
}

// With no data rows the formatter must still work: the one format in place is the header's bold,
// one entry per column, and each width comes from the title alone. EMPRESA has 7 letters, so its
// column is 11 wide.
TEST(resultado, tabelas_sem_linhas_dao_so_cabecalhos_com_largura_do_titulo) {
    teste::pasta_temporaria tmp;
    auto a = xlsx::aba_de_tabela("IRRF", irrf({}));
    formatar_aba_irrf(a, 0);
    for (const auto& [pos, f] : a.formatos)  // only the bold header
        EXPECT_EQ(f, (xlsx::formato{"", {}, true})) << pos.first << "," << pos.second;
    EXPECT_EQ(a.formatos.size(), COLUNAS_IRRF.size());
    for (std::size_t c = 0; c < COLUNAS_IRRF.size(); ++c)
        EXPECT_EQ(a.larguras.at(c), static_cast<double>(texto::tamanho(COLUNAS_IRRF[c]) + 4));
}

// A company without a CNPJ is identified by a made-up one, which serves to match it across the
// tables but must not reach the reader. The set passed as sem_cnpj says which ones are made up.
TEST(resultado, salvar_resultado_grava_duas_abas_e_apaga_cnpj_sintetico) {
    teste::pasta_temporaria tmp;
    const std::string sintetico = "SEM-CNPJ-LOJA SEM CADASTRO";
    const tabela m =
        irrf({casado("ALFA", C1, 1000.0), sem_par("LOJA SEM CADASTRO", sintetico, 7.0)});
    const tabela regs = tabela_de_registros(
        {{"ALFA", C1, "S", 1000.0}, {"LOJA SEM CADASTRO", sintetico, "XYZ", 7.0}});
    const tabela conf = conferencia::construir_conferencia(regs, {});
    const std::string caminho =
        salvar_resultado(conteudo_de("entrada/relatorio.maio.pdf", m, conf, {sintetico}));
    // The folder of the input is dropped and just the last extension goes, so the inner dot of
    // "relatorio.maio" survives in the name.
    EXPECT_EQ(caminho, "resultados/relatorio.maio_irrf.xlsx");
    const std::string wb = teste::entrada_zip(caminho, "xl/workbook.xml");
    // The order of the sheet elements in workbook.xml is the order of the tabs, so IRRF has to be
    // found first.
    EXPECT_LT(wb.find("name=\"IRRF\""), wb.find("name=\"Conferência\""));
    const std::string s1 = teste::entrada_zip(caminho, "xl/worksheets/sheet1.xml");
    const std::string sst = s1;  // texts are written in the cells
    EXPECT_THAT(sst, HasSubstr("Empresa sem CNPJ"));
    EXPECT_THAT(sst, ::testing::Not(HasSubstr("SEM-CNPJ-")));
    EXPECT_THAT(sst, ::testing::Not(HasSubstr("Sem correspondência")));  // replaced by the note
}

// The note of a company without a CNPJ replaces the text about the missing match, but a mark such
// as " (OCR)" at its end must not be lost with it. The second row has a real CNPJ and shows that
// its note is left as it was.
TEST(resultado, empresa_sem_cnpj_lida_por_ocr_continua_marcada) {
    teste::pasta_temporaria tmp;
    const std::string sintetico = "SEM-CNPJ-LOJA SEM CADASTRO";
    tabela m = irrf({sem_par("LOJA SEM CADASTRO", sintetico, 7.0), sem_par("B", C1, 1.0)});
    // The last cell is OBSERVACAO, so this adds the mark to the note that sem_par wrote.
    m.linhas[0].back() = SEM_NOTA + " (OCR)";
    const tabela regs =
        tabela_de_registros({{"LOJA SEM CADASTRO", sintetico, "XYZ", 7.0}, {"B", C1, "XYZ", 1.0}});
    const tabela conf = conferencia::construir_conferencia(regs, {});

    // The summary and the saved file are checked separately because both show the note and must
    // say the same.
    const auto memoria = montar_memoria(conteudo_de("", m, conf, {sintetico}));
    ASSERT_EQ(memoria.revisoes.size(), 2u);
    EXPECT_EQ(memoria.revisoes[0].observacao, "Empresa sem CNPJ (OCR)");
    EXPECT_EQ(memoria.revisoes[1].observacao, SEM_NOTA);

    const std::string caminho =
        salvar_resultado(conteudo_de("entrada/r.pdf", m, conf, {sintetico}));
    const tabela lida = leitor_planilha::ler_aba(caminho, "IRRF");
    // ler_aba returns the header in colunas, so linhas.at(0) is the first data row and not the
    // titles.
    EXPECT_EQ(lida.linhas.at(0).at(10), celula{std::string("Empresa sem CNPJ (OCR)")});
    EXPECT_EQ(lida.linhas.at(1).at(10), celula{SEM_NOTA});
}

TEST(resultado, workbook_conferido_por_leitor_independente) {
    // openpyxl reads the file as any spreadsheet program would: values, types, fills,
    // number formats and widths are checked there, not through our own writer's model.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-openpyxl ausente";
    teste::pasta_temporaria tmp;
    const std::string sintetico = "SEM-CNPJ-LOJA";
    auto gama = casado("GAMA", C1, 500.0);
    // 500.00 × 0.048 is 24.00; casado's fixed 48.0 would not fit this amount.
    gama[8] = 24.0;
    gama[9] = std::string("S");
    gama[10] = std::string("Verificar o código");
    const tabela m = irrf({casado("ALFA", C1, 1000.0), sem_par("LOJA", sintetico, 7.0),
                           casado("BETA", C1, celula{}), gama});
    // ALFA agrees with its printed total, BETA has 12345.67 against 50.00, and LOJA has no entry,
    // so the reader meets a match, a mismatch and a missing total in one file.
    totais_map totais;
    totais[{C1, "ALFA"}] = 1000.0;
    totais[{C1, "BETA"}] = 50.0;
    const tabela regs = tabela_de_registros(
        {{"ALFA", C1, "S", 1000.0}, {"LOJA", sintetico, "XYZ", 7.0}, {"BETA", C1, "S", 12345.67}});
    // A record's amounts from two pages (read after another record's, kept together), a
    // synthetic CNPJ, a printed total, and a line longer than TEXTO shows.
    const auto de = [](bool total, std::string empresa, std::string cnpj, std::string servico,
                       std::size_t pagina, std::size_t linha, std::string texto, double valor) {
        // The helper takes the CNPJ before the company, the reverse of this lambda. Both are
        // strings, so swapping them would still compile and would file the amounts under the wrong
        // key.
        return velmora::teste::contribuicao_de(total, cnpj, empresa, servico, pagina, std::nullopt,
                                               linha, texto, valor);
    };
    std::vector<velmora::contribuicao> origens{
        de(false, "ALFA", C1, "S", 1, 3, std::string(300, 'X'), 600.0),
        de(false, "LOJA", sintetico, "XYZ", 1, 7, "01/02/2021 LOJA 7,00", 7.0),
        de(true, "ALFA", C1, "", 2, 41, "TOTAL DO FORNECEDOR 1.000,00", 1000.0),
        de(false, "ALFA", C1, "S", 2, 40, "01/02/2021 S 400,00", 400.0),
    };
    // Index 1 is LOJA's line, the one entry here given a date; the others keep none, so both cases
    // reach the file.
    origens[1].data = velmora::datas::ler_br("01/02/2021");
    salvar_resultado(conteudo_de("cenario.pdf", m, conferencia::construir_conferencia(regs, totais),
                                 {sintetico}, origens));
    // The script is given nothing but the path of the workbook, so the values built above have to
    // stay in step with the ones it expects.
    const std::string cmd = "/usr/bin/python3 " + teste::fixture("verificar_resultado.py") +
                            " resultados/cenario_irrf.xlsx";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(resultado, falha_de_gravacao_preserva_o_arquivo_anterior) {
    teste::pasta_temporaria tmp;
    const tabela conf = conferencia::construir_conferencia(tabela_de_registros({}), {});
    salvar_resultado(conteudo_de("x.pdf", irrf({casado("A", C1, 1.0)}), conf));
    // Read before the failing call, so that the comparison below is with the bytes of the first,
    // good save.
    const std::string antes = teste::ler_arquivo("resultados/x_irrf.xlsx");
    // a cell text beyond the format's limit makes the writer refuse the workbook
    auto longo = irrf({casado(std::string(40000, 'A'), C1, 1.0)});
    EXPECT_THAT([&] { salvar_resultado(conteudo_de("x.pdf", longo, conf)); },
                ThrowsMessage<erro>(HasSubstr("32.767")));
    EXPECT_EQ(teste::ler_arquivo("resultados/x_irrf.xlsx"), antes);
    // One entry means that the refused save left no partial or temporary file beside the earlier
    // workbook.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("resultados"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(resultado, pasta_resultados_impossivel) {
    teste::pasta_temporaria tmp;
    // A regular file now holds the name, so the folder can be neither created nor used, and the
    // error must name the folder.
    teste::gravar_arquivo("resultados", "um arquivo no lugar da pasta");
    const tabela conf = conferencia::construir_conferencia(tabela_de_registros({}), {});
    EXPECT_THAT([&] { salvar_resultado(conteudo_de("x.pdf", irrf({}), conf)); },
                ThrowsMessage<erro>(HasSubstr("Não foi possível criar a pasta 'resultados'")));
}

TEST(resultado, pasta_resultados_somente_leitura) {
    teste::pasta_temporaria tmp;
    // Permission bits do not hold root back, and with root the save would succeed. The body is
    // therefore handed to como_usuario_comum.
    teste::como_usuario_comum([] {
        std::filesystem::create_directory("resultados");
        // Read and execute without write: the folder exists and can be entered, but no file can be
        // created in it. The failure thus comes when writing, not when creating the folder, and
        // the message must name the file.
        std::filesystem::permissions(
            "resultados", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const tabela conf = conferencia::construir_conferencia(tabela_de_registros({}), {});
        EXPECT_THAT([&] { salvar_resultado(conteudo_de("x.pdf", irrf({}), conf)); },
                    ThrowsMessage<erro>(HasSubstr("resultados/x_irrf.xlsx")));
    });
}

// The summary's list to review: every record of a supplier whose total does not agree (said
// why, first), and every record of a supplier without a CNPJ, besides those without a
// canonical service or flagged "S"; the grand total and what is out of the calculation.
TEST(resultado, memoria_lista_divergentes_sem_cnpj_e_fora_do_calculo) {
    const std::string C2 = "98.765.432/0001-10";
    const std::string sintetico = "SEM-CNPJ-LOJA";
    // These rows are matched and flagged "N", so whatever enters the list to review comes from the
    // totals or from the missing CNPJ, not from the service.
    const tabela m = irrf(
        {casado("ALFA", C1, 1000.0), casado("BETA", C2, 500.0), casado("LOJA", sintetico, 7.0)});
    const tabela regs = tabela_de_registros({{"ALFA", C1, "SERVICOS DE LIMPEZA", 1000.0},
                                             {"BETA", C2, "SERVICOS DE LIMPEZA", 500.0},
                                             {"LOJA", sintetico, "SERVICOS DE LIMPEZA", 7.0}});
    totais_map totais;
    totais[{C1, "ALFA"}] = 1200.0;  // does not agree
    totais[{C2, "BETA"}] = 500.0;
    tabela conf = conferencia::construir_conferencia(regs, totais);
    // The records sum to 1000 + 500 + 7 = 1507. The 20.00 left out of the calculation is added
    // before comparing with the printed 1527.00, since without it the grand total would not agree.
    conferencia::acrescentar_total_geral(conf, 1507.0 + 20.0, 1527.0);
    resultado::conteudo c = conteudo_de("r.pdf", m, conf, {sintetico});
    fora_do_calculo f;
    f.motivo = motivo_fora::pessoa_fisica;
    f.linha = 9;
    f.texto = std::string("01/02/2021 FULANO 20,00");
    f.valor = 20.0;
    c.fora = {f};

    const auto memoria = montar_memoria(c);
    // ALFA is the divergent one and BETA the one that agrees. LOJA has no printed total and enters
    // neither count, and nor does the grand total, although its status is "OK".
    EXPECT_EQ(memoria.divergentes, 1u);
    EXPECT_EQ(memoria.ok, 1u);
    ASSERT_TRUE(memoria.total_geral);
    EXPECT_EQ(memoria.total_geral->status, "OK");
    EXPECT_EQ(memoria.total_geral->impresso, 1527.0);
    // BETA is absent: its total agrees, its CNPJ is real and its service needs no review.
    ASSERT_EQ(memoria.revisoes.size(), 2u);
    EXPECT_EQ(memoria.revisoes[0].empresa, "ALFA");
    EXPECT_EQ(memoria.revisoes[0].observacao, "Total do fornecedor não confere");
    EXPECT_EQ(memoria.revisoes[1].empresa, "LOJA");
    EXPECT_EQ(memoria.revisoes[1].observacao, "Empresa sem CNPJ");
    EXPECT_EQ(memoria.fora, c.fora);

    // The grand total closes "Conferência", bold and out of the filter.
    auto a = xlsx::aba_de_tabela("Conferência", conf);
    formatar_aba_conferencia(a, conf.n_linhas());
    // With the header at row 0, row n_linhas() is the last one. Here that is row 4, after three
    // suppliers, and the filter must end at row 3 so that sorting or filtering leaves the total in
    // its place.
    EXPECT_TRUE(a.formato_efetivo(conf.n_linhas(), 0).negrito);
    EXPECT_FALSE(a.formato_efetivo(1, 0).negrito);
    ASSERT_TRUE(a.impressao.filtro);
    EXPECT_EQ(a.impressao.filtro->ultima_linha, conf.n_linhas() - 1);
    EXPECT_EQ(conferencia::contar(conf).total_geral, "OK");
}

// LibreOffice opens the whole result as a user's spreadsheet program would: every sheet saved
// again by it reads back with the values and types written, and printed it shows each sheet
// with its own footer.
TEST(resultado, libreoffice_abre_e_grava_de_novo_cada_aba_igual) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice ausente (pacote libreoffice-calc)";
    teste::pasta_temporaria tmp;
    const std::string sintetico = "SEM-CNPJ-AÇOUGUE SÃO JOSÉ";
    // The &, < and > have a meaning in XML and the accents take more than one byte, so this name
    // comes back intact only if the writer escapes and encodes it properly.
    auto longo = casado("ÔMEGA & FILHOS <LTDA>", C1, 1234.56);
    longo[2] = std::string(
        "PRESTAÇÃO DE SERVIÇOS DE MANUTENÇÃO PREDIAL, ELÉTRICA E "
        "HIDRÁULICA EM PRÉDIOS PÚBLICOS DO MUNICÍPIO");
    // More digits than the column shows: the stored value must survive, not its displayed form.
    longo[5] = 94.44444444444444;
    const tabela m =
        irrf({casado("ALFA", C1, 1000.0), longo, sem_par("AÇOUGUE SÃO JOSÉ", sintetico, 7.25)});
    totais_map totais;
    totais[{C1, "ALFA"}] = 1000.0;
    const tabela regs = tabela_de_registros({{"ALFA", C1, "S", 1000.0},
                                             {"ÔMEGA & FILHOS <LTDA>", C1, "S", 1234.56},
                                             {"AÇOUGUE SÃO JOSÉ", sintetico, "XYZ", 7.25}});
    using velmora::teste::contribuicao_de;
    // The last text begins with a space and ends with a tab, which a spreadsheet program drops
    // unless the file says to keep them.
    std::vector<velmora::contribuicao> origens{
        contribuicao_de(false, C1, "ALFA", "S", 1, std::nullopt, 3, "01/02/2021 S 1.000,00",
                        1000.0),
        contribuicao_de(false, C1, "ÔMEGA & FILHOS <LTDA>", "S", 2, std::nullopt, 9,
                        "03/03/2021 S 1.234,56", 1234.56),
        contribuicao_de(false, sintetico, "AÇOUGUE SÃO JOSÉ", "XYZ", 2, std::nullopt, 12, " 7,25\t",
                        7.25),
    };
    origens[0].data = velmora::datas::ler_br("01/02/2021");
    origens[1].data = velmora::datas::ler_br("03/03/2021");
    const gravacao g = gravar_resultado(
        conteudo_de("relatório março.pdf", m, conferencia::construir_conferencia(regs, totais),
                    {sintetico}, origens));
    // A profile of its own inside the temporary folder keeps the conversion apart from the user's
    // settings and from a LibreOffice that is already open, which could otherwise take over the
    // command.
    const std::string perfil = "-env:UserInstallation=file://" + tmp.caminho().string() + "/perfil";
    const std::string lo = "libreoffice " + perfil + " --headless --convert-to ";
    // The output goes to another folder because the converted file keeps the same name. The path
    // is in single quotes because the name contains a space.
    ASSERT_EQ(std::system((lo + "xlsx --outdir lo '" + g.planilha + "' >/dev/null 2>&1").c_str()),
              0);
    const std::string regravada = "lo/" + texto::nome_arquivo(g.planilha);
    // A zero exit status alone does not prove that a file was converted, so its presence is
    // checked before it is read.
    ASSERT_TRUE(std::filesystem::is_regular_file(regravada));
    // Reduces a cell to a number or a text. Integers become double, so 6190 equals 6190.0 when
    // read back; a text that looks like a number stays text; an empty cell counts as an empty
    // text.
    const auto numero_ou_texto = [](const celula& c) -> std::variant<double, std::string> {
        if (const auto n = numero(c); n && !e_texto(c)) return *n;
        return vazia(c) ? std::string() : texto_de(c);
    };
    for (const std::string aba :
         {"IRRF", "Conferência", "Resumo", "Mensal", "Origem", "Fora do cálculo", "Informações"}) {
        SCOPED_TRACE(aba);
        const tabela nossa = leitor_planilha::ler_aba(g.planilha, aba);
        const tabela dela = leitor_planilha::ler_aba(regravada, aba);
        EXPECT_EQ(nossa.colunas, dela.colunas);
        ASSERT_EQ(nossa.linhas.size(), dela.linhas.size());
        for (std::size_t l = 0; l < nossa.linhas.size(); ++l)
            for (std::size_t c = 0; c < nossa.colunas.size(); ++c) {
                const auto a = numero_ou_texto(nossa.linhas[l][c]);
                const auto b = numero_ou_texto(dela.linhas[l][c]);
                // The index tells number from text. Stopping on a difference is also what makes
                // std::get<double>(b) below valid. Messages use l + 2 because sheets count rows
                // from 1 and the first is the header.
                ASSERT_EQ(a.index(), b.index()) << "linha " << l + 2 << ", coluna " << c + 1;
                // LibreOffice keeps 15 significant digits of a number.
                if (const auto* x = std::get_if<double>(&a))
                    EXPECT_NEAR(*x, std::get<double>(b), 1e-12 * std::max(1.0, std::abs(*x)))
                        << "linha " << l + 2 << ", coluna " << c + 1;
                else
                    EXPECT_EQ(a, b) << "linha " << l + 2 << ", coluna " << c + 1;
            }
    }
    // Printed (the workbook as one document, pages numbered through), every sheet carries its
    // name in the footer, and a wide one repeats its first two columns on the page beside.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) return;
    ASSERT_EQ(std::system((lo + "pdf --outdir pdf '" + g.planilha + "' >/dev/null 2>&1").c_str()),
              0);
    // radical removes .xlsx, so the name becomes that of the PDF written by the conversion.
    const std::string pdf = "pdf/" + texto::nome_arquivo(texto::radical(g.planilha)) + ".pdf";
    // -layout keeps the cells of a printed row on one line of text, which the search for repeated
    // headings relies on.
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' texto.txt").c_str()), 0);
    const std::string impresso = teste::ler_arquivo("texto.txt");
    for (const std::string aba :
         {"IRRF", "Conferência", "Resumo", "Mensal", "Origem", "Fora do cálculo", "Informações"})
        EXPECT_NE(impresso.find(aba + " — Página "), std::string::npos) << aba;
    EXPECT_NE(impresso.find("PRESTAÇÃO DE SERVIÇOS"), std::string::npos);
    bool repetidas = false;  // the page of IRRF's right half starts with EMPRESA and CNPJ
    std::istringstream linhas(impresso);
    for (std::string l; std::getline(linhas, l);) {
        if (l.starts_with('\f')) l.erase(0, 1);  // a page's first line follows its form feed
        // SERVIÇO is the third column, so its absence beside SIMILARIDADE marks the right half of
        // the table. The Ç matters: SERVICO_CANONICO is spelt without it and does not count as a
        // hit. Once such a line is found the flag stays true.
        repetidas = repetidas || (l.starts_with("EMPRESA") && l.find("CNPJ") != std::string::npos &&
                                  l.find("SIMILARIDADE") != std::string::npos &&
                                  l.find("SERVIÇO") == std::string::npos);
    }
    EXPECT_TRUE(repetidas);
}
