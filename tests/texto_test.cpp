#include "texto.h"

#include <gtest/gtest.h>

using namespace velmora::texto;

TEST(texto, aparar_e_colapsar_com_espacos_unicode) {
    struct caso {
        std::string entrada, aparado, colapsado;
    };
    const caso casos[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"  a  b  ", "a  b", "a b"},
        {"\xC2\xA0" "EMPRESA\xC2\xA0\xC2\xA0X\t", "EMPRESA\xC2\xA0\xC2\xA0X", "EMPRESA X"},  // NBSP
        {"\xE2\x80\x83" "a" "\xE3\x80\x80", "a", "a"},                                       // em space, ideographic
        {"\x1C" "a\x1F", "a", "a"},                                                          // file separators
        {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},  // zero-width space is no blank
        {"\n\r\x0B\x0C x \xC2\x85", "x", "x"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(aparar(c.entrada), c.aparado);
        EXPECT_EQ(colapsar(c.entrada), c.colapsado);
    }
}

TEST(texto, cortes_e_tamanhos_contam_pontos_de_codigo) {
    EXPECT_EQ(tamanho("TRANSAÇÃO"), 9u);
    EXPECT_EQ(cortar("TRANSAÇÃO", 7), "TRANSAÇ");
    EXPECT_EQ(cortar("→ab", 1), "→");
    EXPECT_EQ(cortar("abc", 10), "abc");
    EXPECT_EQ(cortar("", 3), "");
    EXPECT_EQ(alinhar_esquerda("SERVIÇO", 9), "SERVIÇO  ");
    EXPECT_EQ(alinhar_esquerda("TRANSAÇÃO", 9), "TRANSAÇÃO");
    EXPECT_EQ(alinhar_direita("0", 4), "   0");
}

TEST(texto, utf8_invalido_nunca_quebra) {
    const std::string ruim = "a\xC3" "b\xFF\xE2\x82";
    EXPECT_EQ(para_u32(ruim), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(utf8_valido(ruim), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_valido("ção"), "ção");
    EXPECT_EQ(tamanho("\xED\xA0\x80"), 3u);  // an encoded surrogate is three bad bytes
    EXPECT_EQ(para_utf8(para_u32("Ação → 2º")), "Ação → 2º");
}

TEST(texto, maiusculas_mapeamento_completo) {
    EXPECT_EQ(maiusculas("straße"), "STRASSE");
    EXPECT_EQ(maiusculas("ação ímpar"), "AÇÃO ÍMPAR");
    EXPECT_EQ(maiusculas("istanbul"), "ISTANBUL");  // no Turkish dotted I: locale-independent
    EXPECT_EQ(maiusculas(""), "");
}

TEST(texto, palavras_e_caminhos) {
    EXPECT_EQ(palavras(" a\xC2\xA0" "b  c "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(palavras(" \t ").empty());
    EXPECT_EQ(nome_arquivo("files/PAGAMENTOS 2021.pdf"), "PAGAMENTOS 2021.pdf");
    EXPECT_EQ(radical("files/PAGAMENTOS 2021.pdf"), "PAGAMENTOS 2021");
    EXPECT_EQ(radical("a/relatorio.maio.pdf"), "relatorio.maio");
    EXPECT_EQ(radical("semextensao"), "semextensao");
    EXPECT_EQ(substituir("a.b.c", ".", ""), "abc");
}
