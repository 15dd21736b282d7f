/*
 * Generates the tax calculation summary as PDF bytes, saves it and reads the text back, so the
 * checks bear on what a reader of the document would see. One sample calculation feeds the tests:
 * used as it is for the content, with its review list swapped for 2000 entries for pagination, and
 * as plain bytes for the save failures. File names are relative, so each test holds a temporary
 * folder from its first line.
 */
#include "resultado/memoria_pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio.h"
#include "base/erro.h"
#include "pdf/pdf_utils.h"

using namespace velmora;
using namespace velmora::memoria_pdf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

// The space in the middle lets the name wrap inside its table cell, which is why the upper-case
// and lower-case halves are looked for separately.
const std::string ACENTOS = "ÁÉÍÓÚÂÊÔÃÕÀÇ áéíóúâêôãõàçü";

memoria_calculo exemplo() {
    memoria_calculo m;
    m.origem.arquivo_entrada = "PAGAMENTOS MARÇO.pdf";
    m.origem.sha256_entrada = std::string(64, 'a');
    m.origem.tipo = resultado::TIPO_MOVIMENTOS;
    m.origem.paginas = 12;
    m.origem.tabela_percentuais = "percentuais.xlsx";
    m.origem.sha256_tabela = std::string(64, 'b');
    m.origem.processado_em = "31/03/2026 14:05:09";
    // The figures agree with each other and should be changed together: 300.00 + 1234567.89 +
    // 44667.69 = 1279535.58 for the base, 2 + 3 + 1 = 6 records, and 1234567.89 × 0.048 = 59259.26
    // for the tax. Code 0 is printed padded, as "0000".
    m.resumo.grupos = {{0, 0.0, 2, 300.0, 0.0}, {6190, 0.048, 3, 1234567.89, 59259.26}};
    m.resumo.sem_par = 1;
    m.resumo.base_sem_par = 44667.69;
    m.resumo.registros = 6;
    m.resumo.base = 1279535.58;
    m.resumo.irrf = 59259.26;
    m.ok = 4;
    m.divergentes = 1;
    // The last number is the difference between the two before it: 100.0 - 150.5 = -50.5.
    m.divergencias = {{"BETA SERVIÇOS", "12.345.678/0001-90", 100.0, 150.5, -50.5}};
    // The second entry has no value, so the document is also generated with an empty optional in
    // the value column.
    m.revisoes = {
        {"FORNECEDOR " + ACENTOS, "SEGUROS EM GERAL", 509993.92,
         "Verificar: seguro saúde → 6188; demais seguros → 6190"},
        {"LOJA SEM NOME", "XYZ", std::nullopt, "Sem correspondência — revisão manual necessária"}};
    return m;
}

// The document's text as MuPDF reads it back, one line per visual line.
std::string texto_do_pdf(const std::string& caminho) {
    std::string t;
    // The newline after each line keeps a match within one visual line, so an expected table row
    // is found only if its cells come back side by side.
    for (const auto& l : pdf_utils::extrair_linhas_pdf_mupdf(caminho)) t += l + "\n";
    return t;
}

}  // namespace

TEST(memoria_pdf, texto_legivel_com_totais_revisao_e_assinaturas) {
    teste::pasta_temporaria tmp;
    gravar("resumo.pdf", gerar(exemplo()));
    const std::string t = texto_do_pdf("resumo.pdf");
    for (const std::string& esperado : std::vector<std::string>{
             "Memória de cálculo do IRRF",
             "Arquivo de entrada: PAGAMENTOS MARÇO.pdf",
             "SHA-256 da entrada: " + std::string(64, 'a'),
             "Tipo: Relatório de movimentos (tipo 2)",
             "Páginas: 12",
             "SHA-256 da tabela: " + std::string(64, 'b'),
             "Processado em: 31/03/2026 14:05:09",
             "0000 0,00% 2 300,00 0,00",
             "6190 4,80% 3 1.234.567,89 59.259,26",
             "SEM CORRESPONDÊNCIA 1 44.667,69 sem IR calculado",
             "TOTAL 6 1.279.535,58 59.259,26",
             "4 OK | 1 divergente(s) | 0 sem total no relatório",
             "BETA SERVIÇOS 12.345.678/0001-90 100,00 150,50 -50,50",
             "Registros para revisão (2)",
             // the name wraps in its cell; each word comes back whole
             "ÁÉÍÓÚÂÊÔÃÕÀÇ",
             "áéíóúâêôãõàçü",
             "509.993,92",
             "seguro saúde → 6188",
             "Sem correspondência —",
             "Elaborado por Conferido por",
             "Data: ____/____/________ Data: ____/____/________",
             "Página 1 de 1",
         }) {
        // A non-fatal check, so one run reports every missing text and not just the first.
        EXPECT_THAT(t, HasSubstr(esperado));
    }
}

TEST(memoria_pdf, duas_mil_revisoes_em_varias_paginas_numeradas) {
    teste::pasta_temporaria tmp;
    memoria_calculo m = exemplo();
    m.revisoes.clear();
    for (int i = 0; i < 2000; ++i) {
        char nome[32];
        // The padding to four digits keeps one name from being the start of another: "FORNECEDOR
        // 1" would also be found inside "FORNECEDOR 10".
        std::snprintf(nome, sizeof nome, "FORNECEDOR %04d", i);
        m.revisoes.push_back({nome, "SERVIÇO SEM PAR", 1.0 + i, "Sem correspondência"});
    }
    gravar("grande.pdf", gerar(m));
    pdf_utils::documento_pdf doc("grande.pdf");
    const int n = doc.paginas();
    // Makes sure the list really spreads over many pages; otherwise the checks on numbering and
    // repeated headers would prove little.
    EXPECT_GT(n, 20);
    const std::string t = texto_do_pdf("grande.pdf");
    // Every page is numbered against the whole; every record appears, in order, once.
    for (int p = 1; p <= n; ++p)
        EXPECT_THAT(t, HasSubstr("Página " + std::to_string(p) + " de " + std::to_string(n)));
    std::size_t desde = 0;
    for (int i = 0; i < 2000; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "FORNECEDOR %04d", i);
        // The search resumes just after the previous hit, so a record printed before its
        // predecessor is not found and fails the test.
        const std::size_t achado = t.find(nome, desde);
        ASSERT_NE(achado, std::string::npos) << nome;
        desde = achado + 1;
    }
    // The value of the last record, 1.0 + 1999, written in the Brazilian format.
    EXPECT_THAT(t, HasSubstr("2.000,00"));
    EXPECT_THAT(t, HasSubstr("Conferido por"));
    // The table's header repeats on every page it spans.
    std::size_t cabecalhos = 0;
    for (std::size_t i = t.find("FORNECEDOR SERVIÇO VALOR (R$) OBSERVAÇÃO"); i != std::string::npos;
         i = t.find("FORNECEDOR SERVIÇO VALOR (R$) OBSERVAÇÃO", i + 1))
        ++cabecalhos;
    // Leaves room for one page without the table header.
    EXPECT_GE(cabecalhos, static_cast<std::size_t>(n - 1));
}

TEST(memoria_pdf, falha_de_gravacao_nao_deixa_arquivo_pela_metade) {
    teste::pasta_temporaria tmp;
    const std::string pdf = gerar(exemplo());
    // The target folder is not created on demand: the save throws, and the message must name the
    // path.
    EXPECT_THAT([&] { gravar("nao_existe/resumo.pdf", pdf); },
                ThrowsMessage<erro>(HasSubstr("nao_existe/resumo.pdf")));
    // A folder in the file's place: the rename fails, nothing else is left behind.
    std::filesystem::create_directories("resultados/x_resumo.pdf");
    // An existing file beside the blocked one; the later save must replace its content completely.
    teste::gravar_arquivo("resultados/outro.pdf", "anterior");
    EXPECT_THAT([&] { gravar("resultados/x_resumo.pdf", pdf); },
                ThrowsMessage<erro>(HasSubstr("resumo em PDF")));
    gravar("resultados/outro.pdf", pdf);
    EXPECT_EQ(teste::ler_arquivo("resultados/outro.pdf"), pdf);
    // The folder must end up with exactly the blocked directory and the replaced file; a temporary
    // file left by the failed save would show up as an extra name.
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator("resultados"))
        nomes.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(nomes.begin(), nomes.end());
    EXPECT_EQ(nomes, (std::vector<std::string>{"outro.pdf", "x_resumo.pdf"}));
}
