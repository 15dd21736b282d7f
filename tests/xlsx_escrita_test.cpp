#include "xlsx_escrita.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <locale.h>

#include "apoio.h"
#include "erro.h"

using namespace velmora;
using namespace velmora::xlsx;
using ::testing::HasSubstr;

namespace {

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
    EXPECT_EQ(a.larguras.at(0), 13.0);  // "ALFA LTDA" = 9
    EXPECT_EQ(a.larguras.at(1), 12.0);  // "12345.67" = 8; 1500.0 counts 6
    EXPECT_EQ(a.larguras.at(2), 10.0);  // "CODIGO" = 6 beats "6190" and "-5"
    EXPECT_EQ(a.larguras.at(3), 7.0);   // header only
    EXPECT_EQ(largura_texto(celula{-12.5}), 5u);
    EXPECT_EQ(largura_texto(celula{std::string("PAGAMENTO→")}), 10u);
    EXPECT_EQ(largura_texto(celula{}), 0u);
}

TEST(xlsx_escrita, grava_celulas_tipadas_formatos_e_larguras_exatas) {
    teste::pasta_temporaria tmp;
    aba a = aba_de_tabela("Conferência", exemplo());
    a.formato_de(1, 1).numero = "#,##0.00";
    a.formato_de(2, 0).preenchimento = 0xFF9999;
    ajustar_larguras(a);
    salvar("saida.xlsx", {a});
    const std::string wb = teste::entrada_zip("saida.xlsx", "xl/workbook.xml");
    EXPECT_THAT(wb, HasSubstr("name=\"Conferência\""));
    const std::string ws = teste::entrada_zip("saida.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, HasSubstr("width=\"13\""));  // stored width is the rule's number itself
    EXPECT_THAT(ws, HasSubstr("<v>1500</v>"));
    const std::string st = teste::entrada_zip("saida.xlsx", "xl/styles.xml");
    EXPECT_THAT(st, HasSubstr("formatCode=\"#,##0.00\""));
    EXPECT_THAT(st, HasSubstr("<patternFill patternType=\"solid\"><fgColor rgb=\"FFFF9999\"/><bgColor rgb=\"FFFF9999\"/>"));
    // no temporary file is left beside the workbook
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST(xlsx_escrita, falha_nao_estraga_o_arquivo_anterior) {
    teste::pasta_temporaria tmp;
    salvar("saida.xlsx", {aba_de_tabela("A", exemplo())});
    const std::string antes = teste::ler_arquivo("saida.xlsx");
    aba ruim = aba_de_tabela("nome/inválido", exemplo());
    EXPECT_THAT([&] { salvar("saida.xlsx", {ruim}); },
                ::testing::ThrowsMessage<erro>(HasSubstr("saida.xlsx")));
    EXPECT_EQ(teste::ler_arquivo("saida.xlsx"), antes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST(xlsx_escrita, numero_nao_finito_e_recusado_sem_estragar_o_anterior) {
    teste::pasta_temporaria tmp;
    salvar("saida.xlsx", {aba_de_tabela("A", exemplo())});
    const std::string antes = teste::ler_arquivo("saida.xlsx");
    const struct {
        celula valor;
        const char* trecho;
    } casos[] = {
        {std::numeric_limits<double>::infinity(), "a célula B3 da aba 'Soma' traz um número fora do alcance (inf)"},
        {-std::numeric_limits<double>::infinity(), "(-inf)"},
        {std::numeric_limits<double>::quiet_NaN(), "(nan)"},
        {data_hora{std::numeric_limits<double>::infinity()}, "a célula B3"},
    };
    for (const auto& c : casos) {
        tabela t = exemplo();
        t.linhas[1][1] = c.valor;
        EXPECT_THAT([&] { salvar("saida.xlsx", {aba_de_tabela("Soma", t)}); },
                    ::testing::ThrowsMessage<erro>(HasSubstr(c.trecho)));
    }
    EXPECT_EQ(teste::ler_arquivo("saida.xlsx"), antes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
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
    const locale_t anterior = uselocale(br);
    teste::pasta_temporaria tmp;
    salvar("br.xlsx", {aba_de_tabela("A", exemplo())});
    uselocale(anterior);
    freelocale(br);
    const std::string ws = teste::entrada_zip("br.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(ws, HasSubstr("<v>12345.67</v>"));
    EXPECT_THAT(ws, ::testing::Not(HasSubstr("12345,67")));
}
