// The standalone matching run: its files, its printed summary and its exit status.

#include "execucao/execucao_fuzzy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/modelo.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::execucao_fuzzy {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Saves the built-in rate table at the path main reads. The paths are relative, so the calling
// test must already hold a pasta_temporaria; without this call main stops with status 1.
void gravar_tabela_padrao() {
    std::filesystem::create_directories("entrada");
    xlsx::salvar(gerar_percentuais::PERCENTUAIS_FILE,
                 {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
}

// Creates no folder itself: a caller that writes under "resultados" has to make that folder first.
void gravar_valores(const std::string& caminho, std::vector<std::string> colunas,
                    std::vector<std::vector<celula>> linhas) {
    tabela t;
    t.colunas = std::move(colunas);
    t.linhas = std::move(linhas);
    xlsx::salvar(caminho, {xlsx::aba_de_tabela("Fornecedores", t)});
}

struct saida_main {
    int status;
    std::string texto;
};

// With no argument it calls main(), which falls back to its default input path. The capture is
// closed after main returns, so this helper suits runs that end with a status; a run expected to
// throw manages its own capture.
saida_main rodar(const std::optional<std::string>& caminho = std::nullopt) {
    testing::internal::CaptureStdout();
    const int st = caminho ? main(*caminho) : main();
    return {st, testing::internal::GetCapturedStdout()};
}

celula T(std::string s) {
    return s;
}

}  // namespace

TEST(execucao_fuzzy, arquivos_ausentes_terminam_com_status_1) {
    teste::pasta_temporaria tmp;
    auto r = rodar();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.texto, "Arquivo não encontrado: resultados/fornecedores.xlsx\n");
    // Second stage: the supplier file now exists but the rate table does not. Headers without rows
    // are enough, because the run ends before anything is matched or saved.
    std::filesystem::create_directory("resultados");
    gravar_valores("resultados/fornecedores.xlsx", {"SERVIÇO", "VALOR"}, {});
    r = rodar();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.texto, ::testing::StartsWith(
                             "Lista canônica não encontrada: entrada/percentuais.xlsx\n  "));
    EXPECT_THAT(r.texto, HasSubstr("gerar_percentuais"));
    EXPECT_FALSE(std::filesystem::exists("resultados/fornecedores_fuzzy.xlsx"));
}

TEST(execucao_fuzzy, caminho_padrao_resumo_e_servicos_sem_match) {
    teste::pasta_temporaria tmp;
    gravar_tabela_padrao();
    std::filesystem::create_directory("resultados");
    // Two services match (LIMPEZA E CONSERVACAO and JUROS); the other four rows, one of them with
    // an empty service, do not.
    gravar_valores("resultados/fornecedores.xlsx", {"EMPRESA", "CNPJ", "SERVIÇO", "VALOR"},
                   {{T("A"), T("SEM-CNPJ-A"), T("LIMPEZA E CONSERVACAO"), 1000.0},
                    {T("B"), T("1/1"), T("ZZZ QQQ"), 10.0},
                    {T("C"), T("1/1"), T("ABACAXI"), 10.0},
                    {T("D"), T("1/1"), T("ZZZ QQQ"), 5.0},
                    {T("E"), T("1/1"), T("JUROS"), 2000000.0},
                    {T("F"), T("1/1"), celula{}, 1.0}});
    const auto r = rodar();
    EXPECT_EQ(r.status, 0);
    // Review counts the four unmatched rows plus JUROS, hence 5. The tax is 4.8% of 1,000 (48)
    // plus 4.8% of 2,000,000 (96,000). The closing list drops the repeated ZZZ QQQ and the empty
    // service, and is sorted: ABACAXI comes first although it appears later in the input.
    EXPECT_EQ(r.texto,
              "Processando 6 registros...\n"
              "Salvo em: resultados/fornecedores_fuzzy.xlsx\n"
              "\n"
              "Resumo:\n"
              "  Registros com match automático : 2\n"
              "  Sem match (threshold < 75)  : 4\n"
              "  Marcados para revisão          : 5\n"
              "  IR total calculado             : R$ 96.048,00\n"
              "\n"
              "Serviços sem match (2 únicos):\n"
              "  - ABACAXI\n"
              "  - ZZZ QQQ\n");
    const tabela t = leitor_planilha::ler_tabela("resultados/fornecedores_fuzzy.xlsx");
    ASSERT_EQ(t.linhas.size(), 6u);
    EXPECT_EQ(t.linhas[0][1], celula{std::string("SEM-CNPJ-A")});  // no special treatment here
    EXPECT_EQ(t.colunas.back(), "OBSERVACAO");
    // As the result workbook's IRRF sheet: unmatched rows red, a matched row that the rate
    // table flags for review orange, the others plain; ready to print.
    ASSERT_EQ(t.linhas[4][9], celula{std::string("S")});
    // Row index 4 is JUROS. Column 4 is the first one added after the four input columns, the
    // canonical service, so a value there proves the row matched and its review mark comes from
    // the rate table.
    ASSERT_FALSE(vazia(t.linhas[4][4]));
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-openpyxl ausente";
    // Each argument is sheet row=fill colour, with "-" for no fill. The header takes row 1, so
    // data index 0 is row 2 and JUROS, index 4, is row 6.
    const std::string cmd = "/usr/bin/python3 " + teste::fixture("verificar_impressao.py") +
                            " resultados/fornecedores_fuzzy.xlsx 2=- 3=FF9999 4=FF9999 5=FF9999"
                            " 6=FFCC99 7=FF9999";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(execucao_fuzzy, entrada_sem_linhas_e_saida_anterior_reprocessada) {
    teste::pasta_temporaria tmp;
    gravar_tabela_padrao();
    std::filesystem::create_directory("resultados");
    gravar_valores("vazio.xlsx", {"EMPRESA", "servicos", "VALOR"}, {});
    auto r = rodar("vazio.xlsx");
    EXPECT_EQ(r.status, 0);
    // With nothing unmatched, the list of services is left out altogether instead of being printed
    // with a zero count.
    EXPECT_EQ(r.texto,
              "Processando 0 registros...\n"
              "Salvo em: resultados/vazio_fuzzy.xlsx\n\nResumo:\n"
              "  Registros com match automático : 0\n"
              "  Sem match (threshold < 75)  : 0\n"
              "  Marcados para revisão          : 0\n"
              "  IR total calculado             : R$ 0,00\n");
    // Three input columns plus the seven matching ones, present even when there are no rows.
    EXPECT_EQ(leitor_planilha::ler_tabela("resultados/vazio_fuzzy.xlsx").colunas.size(), 10u);

    // An earlier output as input: the seven matching columns keep their places.
    gravar_valores("antes.xlsx", {"servicos", "VALOR"}, {{T("MATERIAL DE CONSUMO"), 100.0}});
    ASSERT_EQ(rodar("antes.xlsx").status, 0);
    // The output name comes from the input name, so the renamed file yields de_novo_fuzzy.xlsx on
    // the second run.
    std::filesystem::rename("resultados/antes_fuzzy.xlsx", "de_novo.xlsx");
    ASSERT_EQ(rodar("de_novo.xlsx").status, 0);
    const tabela t = leitor_planilha::ler_tabela("resultados/de_novo_fuzzy.xlsx");
    EXPECT_EQ(t.colunas, (std::vector<std::string>{"servicos", "VALOR", "SERVICO_CANONICO",
                                                   "SIMILARIDADE", "PERCENTUAL", "CODIGO_DARF",
                                                   "IRRF", "REVISAO", "OBSERVACAO"}));
    // Index 6 is IRRF: 1.2% of 100.00, recomputed from VALOR and not compounded by the second
    // pass.
    EXPECT_EQ(t.linhas[0][6], celula{1.2});
}

TEST(execucao_fuzzy, sem_pasta_resultados_e_erro) {
    teste::pasta_temporaria tmp;
    gravar_tabela_padrao();
    gravar_valores("v.xlsx", {"SERVIÇO", "VALOR"}, {{T("JUROS"), 1.0}});
    testing::internal::CaptureStdout();
    // A failed save leaves main as an exception, not as a status, which is why stdout is captured
    // by hand here.
    EXPECT_THAT([] { main("v.xlsx"); }, ThrowsMessage<erro>(HasSubstr("resultados/v_fuzzy.xlsx")));
    const std::string texto = testing::internal::GetCapturedStdout();
    // The summary must come after the save, so that it never describes a file that was not
    // written.
    EXPECT_THAT(texto, ::testing::Not(HasSubstr("Resumo")));
}

}  // namespace velmora::execucao_fuzzy
