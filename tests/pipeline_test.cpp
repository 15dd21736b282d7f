#include "pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "apoio.h"
#include "erro.h"

using namespace velmora;
using pipeline::detectar_tipo_pdf;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

const std::string ASSINATURA = "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA";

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
    const caso casos[] = {
        {ASSINATURA, true},
        {"CREDOR.........: 12.345.678/0001-90 ACME", true},
        {"credor . :  123.456.789-01 FULANO", true},    // a CPF block still marks the layout
        {"Nome do Credor :\t1", true},                  // found anywhere, any white space
        {"Credor: 12.345.678/0001-90 ACME", false},     // colon right after the word
        {"Credor.....:12.345.678/0001-90 ACME", false},  // digits right after the colon
        {"Credor.........: ACME SERVICOS LTDA", false},  // no tax id
        {"Credor.........:", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        const auto linhas = linhas_com(3, c.linha, 10);
        if (c.tipo2)
            EXPECT_EQ(detectar_tipo_pdf(linhas), 2);
        else
            EXPECT_THAT([&] { detectar_tipo_pdf(linhas); },
                        ThrowsMessage<erro>(testing::StrEq(pipeline::ERRO_DETECCAO)));
    }
}

TEST(pipeline, so_as_primeiras_50_linhas_contam) {
    EXPECT_EQ(detectar_tipo_pdf(linhas_com(49, ASSINATURA, 60)), 2);
    EXPECT_THAT([] { detectar_tipo_pdf(linhas_com(50, ASSINATURA, 60)); },
                ThrowsMessage<erro>(testing::StrEq(
                    "Não foi possível identificar o tipo do PDF. Verifique se o arquivo segue um "
                    "dos formatos suportados.")));
    EXPECT_THROW(detectar_tipo_pdf({}), erro);
}

TEST(pipeline, a_linha_mais_cedo_decide_e_na_mesma_linha_o_tipo_menor) {
    const pipeline::leiaute tabela[] = {
        {1, re::padrao("Cod:\\s+\\d+", re::opcao::ignorar_caixa), pipeline::motor::mupdf, nullptr},
        {2, re::padrao("Credor[\\s.]+:\\s+[\\d./\\-]+", re::opcao::ignorar_caixa),
         pipeline::motor::layout, nullptr},
    };
    EXPECT_EQ(detectar_tipo_pdf({"titulo", ASSINATURA, "Cod: 123"}, tabela), 2);
    EXPECT_EQ(detectar_tipo_pdf({"titulo", "Cod: 123", ASSINATURA}, tabela), 1);
    EXPECT_EQ(detectar_tipo_pdf({ASSINATURA + " Cod: 123"}, tabela), 1);
}

TEST(pipeline, tabela_de_leiautes_em_ordem_crescente_de_tipo) {
    const auto t = pipeline::leiautes();
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end(),
                               [](const auto& a, const auto& b) { return a.tipo < b.tipo; }));
    EXPECT_TRUE(std::adjacent_find(t.begin(), t.end(), [](const auto& a, const auto& b) {
                    return a.tipo == b.tipo;
                }) == t.end());
    for (const auto& l : t) EXPECT_NE(l.extrator, nullptr) << l.tipo;
}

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
    EXPECT_TRUE(std::filesystem::is_directory("resultados"));
}

TEST(pipeline, arquivo_resultados_no_caminho_e_erro_claro) {
    teste::pasta_temporaria pasta;
    teste::gravar_arquivo("resultados", "não sou uma pasta");
    EXPECT_THAT([] { pipeline::_output_path("files/x.pdf"); },
                ThrowsMessage<erro>(AllOf(HasSubstr("'resultados'"),
                                          HasSubstr("já existe um arquivo com esse nome"))));
    EXPECT_EQ(teste::ler_arquivo("resultados"), "não sou uma pasta");
}

TEST(pipeline, pasta_resultados_que_nao_pode_ser_criada_e_erro) {
    teste::pasta_temporaria pasta;
    const auto sub = std::filesystem::current_path() / "sub";
    std::filesystem::create_directory(sub);
    std::filesystem::current_path(sub);
    std::filesystem::remove(sub);  // a working directory that no longer exists
    EXPECT_THAT([] { pipeline::_output_path("x.pdf"); },
                ThrowsMessage<erro>(HasSubstr("Não foi possível criar a pasta 'resultados'")));
}

tabela registros(std::vector<fornecedor> f) { return tabela_de_registros(f); }

TEST(pipeline, planilha_de_fornecedores_sem_registros) {
    const xlsx::aba a = pipeline::aba_fornecedores(registros({}));
    EXPECT_EQ(a.nome, "Fornecedores");
    ASSERT_EQ(a.n_linhas(), 1u);
    EXPECT_EQ(a.celulas[0], (std::vector<celula>{std::string("EMPRESA"), std::string("CNPJ"),
                                                  std::string("SERVIÇO"), std::string("VALOR")}));
    EXPECT_EQ(a.larguras, (std::map<std::size_t, double>{{0, 11}, {1, 8}, {2, 11}, {3, 9}}));
    EXPECT_TRUE(a.formatos.empty());
}

TEST(pipeline, planilha_de_fornecedores_larguras_e_formato_de_valor) {
    const xlsx::aba a = pipeline::aba_fornecedores(registros({
        {"ÁGAPE COMÉRCIO", "SEM-CNPJ-ÁGAPE COMÉRCIO", "SEM DESCRIÇÃO", 1500.0},
        {"ACME", "12.345.678/0001-90", "LIMPEZA", 12345.67},
        {"BETA", "98.765.432/0001-10", "COPIAS", -12.5},
    }));
    ASSERT_EQ(a.n_linhas(), 4u);
    EXPECT_EQ(a.em(2, 3), celula(12345.67));
    // 14 code points in the name, 23 in the synthetic CNPJ, "12345.67" counts 8.
    EXPECT_EQ(a.larguras, (std::map<std::size_t, double>{{0, 18}, {1, 27}, {2, 17}, {3, 12}}));
    std::map<std::pair<std::size_t, std::size_t>, xlsx::formato> esperado;
    for (std::size_t l = 1; l <= 3; ++l) esperado[{l, 3}] = xlsx::formato{"#,##0.00", {}};
    EXPECT_EQ(a.formatos, esperado);
}

TEST(pipeline, valor_ausente_fica_sem_formato) {
    tabela t = registros({{"ACME", "12.345.678/0001-90", "LIMPEZA", 10.0}});
    t.linhas.push_back({std::string("BETA"), std::string("98.765.432/0001-10"),
                        std::string("COPIAS"), celula{}});
    const xlsx::aba a = pipeline::aba_fornecedores(t);
    EXPECT_EQ(a.formatos.size(), 1u);
    EXPECT_TRUE(a.formatos.count({1, 3}));
    EXPECT_EQ(a.larguras.at(3), 9.0);  // "10.0" is shorter than the header
}

TEST(pipeline, lote_em_pasta_sem_pdf) {
    teste::pasta_temporaria pasta;
    std::filesystem::create_directory("vazia");
    teste::gravar_arquivo("vazia/notas.PDF", "maiúsculas não contam");
    teste::gravar_arquivo("vazia/notas.pdf.bak", "");
    teste::gravar_arquivo("vazia/sub/dentro.pdf", "subpastas não contam");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pipeline::processar_pdf_batch("vazia").empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nenhum PDF encontrado em: vazia\n");
}

TEST(pipeline, lote_em_pasta_inexistente_e_erro) {
    teste::pasta_temporaria pasta;
    EXPECT_THAT([] { pipeline::processar_pdf_batch("nao_existe"); },
                ThrowsMessage<erro>(HasSubstr("'nao_existe'")));
}

}  // namespace
