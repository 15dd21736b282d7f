/*
 * Checks the CSV that lists amounts left undeclared and why. pgto builds the payments, and csv is
 * expected to give one row for each, in the order given, with its reasons joined in the last
 * field. The comparisons are with the exact text, so the byte order mark, the CRLF line ends, the
 * semicolons and the decimal comma are all fixed here.
 */
#include "reinf/nao_declarados.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio_reinf.h"

using namespace velmora;

namespace {

pagamentos::pagamento pgto(const std::string& cnpj, const std::string& fornecedor,
                           const std::string& servico, std::optional<data_hora> data, double valor,
                           std::optional<double> irrf, std::vector<std::string> motivos) {
    pagamentos::pagamento p;
    p.cnpj = cnpj;
    p.fornecedor = fornecedor;
    p.servico = servico;
    p.data = data;
    p.valor = valor;
    p.irrf = irrf;
    p.motivos = std::move(motivos);
    return p;
}

}  // namespace

TEST(nao_declarados, uma_linha_por_valor_com_os_motivos) {
    const std::string csv = nao_declarados::csv({
        pgto("", "ASSOCIAÇÃO DE MORADORES", "LIMPEZA", teste::dia(2021, 5, 6), 1234.5, 59.26,
             {pagamentos::MOTIVO_SEM_CNPJ}),
        pgto("11.000.018/0001-00", "ALFA; FILIAL \"SUL\"", "SEM DESCRIÇÃO", std::nullopt, -71.4,
             std::nullopt, {pagamentos::MOTIVO_SEM_SERVICO, pagamentos::MOTIVO_SEM_DATA}),
    });
    // A field holding a semicolon or a quote goes in quotes, with inner quotes doubled. The two
    // reasons are joined by "; ", so that field is quoted too; a missing date or IRRF leaves its
    // field empty.
    EXPECT_EQ(csv,
              "\xEF\xBB\xBF"
              "CNPJ;FORNECEDOR;SERVIÇO;DATA;VALOR;IRRF;MOTIVO\r\n"
              ";ASSOCIAÇÃO DE MORADORES;LIMPEZA;06/05/2021;1234,50;59,26;Fornecedor sem CNPJ\r\n"
              "11.000.018/0001-00;\"ALFA; FILIAL \"\"SUL\"\"\";SEM DESCRIÇÃO;;-71,40;;"
              "\"Registro sem serviço canônico; Valor sem data de pagamento\"\r\n");
    EXPECT_EQ(nao_declarados::csv({}),
              "\xEF\xBB\xBF"
              "CNPJ;FORNECEDOR;SERVIÇO;DATA;VALOR;IRRF;MOTIVO\r\n");
}

TEST(nao_declarados, texto_que_uma_planilha_tomaria_por_formula_fica_texto) {
    // Names and services come from the reports: none of them may run as a formula when the
    // file is opened in a spreadsheet program. Amounts keep their minus.
    struct caso {
        std::string fornecedor, campo;
    };
    // The apostrophe goes in before the quoting, so in the first case it stands inside the quotes;
    // ALFA shows that ordinary names are left alone.
    const caso casos[]{
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+55 SERVIÇOS", "'+55 SERVIÇOS"},
        {"-1+1", "'-1+1"},
        {"@SOMA(A1)", "'@SOMA(A1)"},
        {"ALFA", "ALFA"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fornecedor);
        const std::string csv =
            nao_declarados::csv({pgto("", c.fornecedor, "X", std::nullopt, -5.0, -0.24, {"m"})});
        EXPECT_THAT(csv, ::testing::HasSubstr(";" + c.campo + ";X;;-5,00;-0,24;m\r\n"));
    }
}
