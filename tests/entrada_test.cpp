/*
 * Runs PDFs and spreadsheets through entrada::processar and checks the value it returns against
 * the files it leaves on disk. Each test makes a temporary folder, writes the percentages workbook
 * and an input there, loads the workbook with entrada::ler_contexto and passes that context to
 * processar. The paths written are relative, so the pasta_temporaria object has to exist before
 * any of them is used and must outlive the checks. The error test expects an exception of type
 * erro from both calls.
 */
#include "execucao/entrada.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio.h"
#include "base/erro.h"
#include "correspondencia/gerar_percentuais.h"
#include "digitalizado.h"
#include "planilha_despesas.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"

using namespace velmora;

namespace {

void gravar_percentuais(const std::string& caminho) {
    std::filesystem::create_directories(std::filesystem::path(caminho).parent_path());
    xlsx::salvar(caminho, {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
}

// Each writes its input and returns its path.
std::string tipo1() {
    sintetico::gravar_relatorio_tipo1("in/fornecedores.pdf", {.paginas = 2});
    return "in/fornecedores.pdf";
}
std::string tipo2() {
    sintetico::gravar_relatorio_tipo2("in/movimentos.pdf", {.paginas = 2});
    return "in/movimentos.pdf";
}
// The scan is made from a text PDF written first. Only the second path is returned, so the results
// take the stem "digitalizado", not "texto".
std::string digitalizado() {
    sintetico::gravar_relatorio_tipo2("in/texto.pdf", {.paginas = 1});
    sintetico::digitalizar("in/texto.pdf", "in/digitalizado.pdf", ocr::DPI);
    return "in/digitalizado.pdf";
}
std::string despesas_xlsx() {
    sintetico::gravar_despesas("in/despesas.xlsx", {.linhas = 30});
    return "in/despesas.xlsx";
}
// Writes nothing: the path points at a stored fixture outside the "in" folder. Its results still
// go to "resultados", named by the stem alone.
std::string despesas_xls() {
    return teste::fixture("planilhas/despesas.xls");
}

// The input is held as a function, not a path, because it can be written only once the temporary
// folder of its own case exists.
struct caso {
    const char* nome;
    std::string (*gravar)();
    int tipo_pdf;  // 0: a spreadsheet
    bool ocr;      // the pages are read from their images
};

}  // namespace

// One input of each kind through the whole journey: what the value says is what the written
// workbook holds, the extraction is told before matching, and the tables are kept on request.
TEST(entrada, cada_tipo_de_entrada_da_um_valor_que_confere_com_o_que_foi_gravado) {
    const caso casos[] = {
        {"relatório de fornecedores", tipo1, 1, false},
        {"relatório de movimentos", tipo2, 2, false},
        {"relatório digitalizado", digitalizado, 2, true},
        {"planilha .xlsx", despesas_xlsx, 0, false},
        {"planilha .xls", despesas_xls, 0, false},
    };
    for (const caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // One folder per case, dropped at the end of the iteration. Both spreadsheet cases have
        // the stem "despesas" and would otherwise write to the same result names.
        teste::pasta_temporaria tmp;
        gravar_percentuais("entrada/percentuais.xlsx");
        std::filesystem::create_directories("in");
        const std::string caminho = k.gravar();
        const entrada::contexto ctx = entrada::ler_contexto("entrada/percentuais.xlsx");

        std::size_t extraidas = 0, paginas_avisadas = 0;
        entrada::opcoes o;
        o.paginas = [&](std::size_t, std::size_t) { ++paginas_avisadas; };
        // Called from inside processar, so the counters it captures by reference must outlive that
        // call. Its checks run only if it is called, which is why extraidas is compared with 1
        // afterwards.
        o.extraida = [&](const entrada::resultado_entrada& r) {
            ++extraidas;
            EXPECT_GT(r.registros, 0u);
            EXPECT_TRUE(r.gravado.planilha.empty());  // nothing written yet
            EXPECT_EQ(r.correspondencia.linhas, 0u);  // nor matched
        };
        // Needed by the checks on conteudo.casada, conferencia and contribuicoes below.
        o.manter_tabelas = true;
        const entrada::resultado_entrada r = entrada::processar(caminho, ctx, o);

        EXPECT_EQ(extraidas, 1u);
        EXPECT_EQ(r.planilha, k.tipo_pdf == 0);
        EXPECT_EQ(r.paginas.has_value(), k.tipo_pdf != 0);
        EXPECT_EQ(paginas_avisadas > 0, k.tipo_pdf != 0);
        EXPECT_EQ(r.paginas_ocr > 0, k.ocr);
        // Folder and extension are both dropped: "in/fornecedores.pdf" gives "fornecedores", hence
        // "resultados/fornecedores_irrf.xlsx" and "resultados/fornecedores_resumo.pdf".
        const std::string radical = std::filesystem::path(caminho).stem().string();
        EXPECT_EQ(r.gravado.planilha, "resultados/" + radical + "_irrf.xlsx");
        EXPECT_EQ(r.gravado.resumo, "resultados/" + radical + "_resumo.pdf");
        EXPECT_TRUE(std::filesystem::exists(r.gravado.resumo));

        // The value's tables and counts are the workbook's.
        const tabela irrf = leitor_planilha::ler_aba(r.gravado.planilha, "IRRF");
        const tabela conf = leitor_planilha::ler_aba(r.gravado.planilha, "Conferência");
        EXPECT_EQ(irrf.n_linhas(), r.registros);
        EXPECT_EQ(r.conteudo.casada.n_linhas(), r.registros);
        EXPECT_EQ(r.conteudo.conferencia.n_linhas(), conf.n_linhas());
        EXPECT_EQ(r.correspondencia.linhas, r.registros);
        // The counts are worked out again from the rows read back from disk, so a difference
        // between the workbook and the returned value shows here.
        EXPECT_EQ(fuzzy::contar(irrf).casadas(), r.correspondencia.casadas());
        EXPECT_EQ(fuzzy::contar(irrf).revisao, r.correspondencia.revisao);
        EXPECT_EQ(conferencia::contar(conf), r.conferencia);
        EXPECT_EQ(r.marcados.registros > 0, k.ocr);
        EXPECT_FALSE(r.conteudo.contribuicoes.empty());
        EXPECT_EQ(r.conteudo.origem.tipo, resultado::nome_do_tipo(k.tipo_pdf));
        EXPECT_EQ(r.conteudo.origem.sha256_tabela, ctx.sha256_percentuais);
        EXPECT_EQ(r.gravado.totais.registros, r.registros);
    }
}

// Without `manter_tabelas` the tables go with the writer; the provenance stays.
TEST(entrada, sem_manter_tabelas_o_valor_guarda_so_a_procedencia) {
    teste::pasta_temporaria tmp;
    gravar_percentuais("entrada/percentuais.xlsx");
    sintetico::gravar_despesas("d.xlsx", {.linhas = 10});
    entrada::opcoes o;
    // Replaces the name derived from the input. The summary follows it: "outro_irrf.xlsx" leads to
    // "outro_resumo.pdf", not "d_resumo.pdf".
    o.nome_planilha = "outro_irrf.xlsx";
    const auto r =
        entrada::processar("d.xlsx", entrada::ler_contexto("entrada/percentuais.xlsx"), o);
    EXPECT_EQ(r.gravado.planilha, "resultados/outro_irrf.xlsx");
    EXPECT_EQ(r.gravado.resumo, "resultados/outro_resumo.pdf");
    EXPECT_TRUE(r.conteudo.casada.linhas.empty());
    EXPECT_TRUE(r.conteudo.contribuicoes.empty());
    EXPECT_EQ(r.conteudo.origem.arquivo_entrada, "d.xlsx");
    EXPECT_EQ(r.conteudo.origem.tipo, resultado::TIPO_PLANILHA);
}

// An input that cannot be read writes nothing.
TEST(entrada, entrada_ilegivel_e_um_erro_e_nada_e_gravado) {
    teste::pasta_temporaria tmp;
    gravar_percentuais("entrada/percentuais.xlsx");
    teste::gravar_arquivo("x.pdf", "isto não é um PDF");
    // Read outside EXPECT_THROW, so the exception expected next can come only from processar and
    // not from loading the percentages.
    const auto ctx = entrada::ler_contexto("entrada/percentuais.xlsx");
    EXPECT_THROW(entrada::processar("x.pdf", ctx), erro);
    EXPECT_FALSE(std::filesystem::exists("resultados/x_irrf.xlsx"));
    EXPECT_THROW(entrada::ler_contexto("entrada/nada.xlsx"), erro);
}
