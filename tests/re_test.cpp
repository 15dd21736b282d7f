/*
 * Exercises a regular-expression wrapper through GoogleTest, with each test building its own
 * patterns and checking them against short literal subjects. Searching may find a match anywhere,
 * while `casar` must match from the first byte but may leave text after it. Match positions are
 * byte offsets into UTF-8 text, even though character classes and case folding follow Unicode. Two
 * tests share one const pattern between threads, so matching has to work concurrently without
 * outside locking.
 */
#include "base/re.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/erro.h"

using velmora::re::opcao;
using velmora::re::padrao;

TEST(re, encontrado_versus_casado) {
    const padrao data("\\d{2}/\\d{2}/\\d{4}");
    EXPECT_TRUE(data.procurar("pago em 01/02/2021"));
    EXPECT_FALSE(data.casar("pago em 01/02/2021"));
    EXPECT_TRUE(data.casar("01/02/2021 pago"));
    auto m = data.procurar("x 01/02/2021 y");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->grupo(), "01/02/2021");
    EXPECT_EQ(m->inicio, 2u);
}

TEST(re, classes_unicode) {
    EXPECT_TRUE(padrao("^\\d+$").casar("١٢٣"));  // any decimal digit
    // The literal is split because "b" is a hex digit and would otherwise be absorbed into the
    // `\xA0` escape.
    EXPECT_TRUE(
        padrao("^a\\sb$").casar("a\xC2\xA0"
                                "b"));                          // no-break space is \s
    EXPECT_TRUE(padrao("^\\w+$").casar("AÇÃO"));                // accented letters are \w
    EXPECT_FALSE(padrao("\\bOR\\b").procurar("ORÇAMENTÁRIA"));  // Unicode word boundary
    EXPECT_TRUE(padrao("\\bOR\\b").procurar("X OR Y"));
}

TEST(re, caixa_insensivel_unicode) {
    const padrao credor("Credor[\\s.]+:\\s+", opcao::ignorar_caixa);
    EXPECT_TRUE(credor.procurar("CREDOR.....: 1"));
    EXPECT_TRUE(credor.procurar("credor : 1"));
    EXPECT_FALSE(padrao("Credor").procurar("CREDOR"));
    EXPECT_TRUE(padrao("ção", opcao::ignorar_caixa).procurar("AÇÃO"));
}

TEST(re, todos_da_esquerda_para_direita_e_grupos) {
    const padrao valor("(-?\\d{1,3}(?:\\.\\d{3})*,\\d{2})\\b");
    // "7,5" is skipped because the pattern demands two digits after the comma, leaving three
    // matches.
    const auto ms = valor.todos("10,00 x -1.234,56 y 7,5 z 3,21");
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[0].grupo(1), "10,00");
    EXPECT_EQ(ms[1].grupo(1), "-1.234,56");
    EXPECT_EQ(ms[2].grupo(1), "3,21");
    const padrao opcional("a(b)?(c)");
    auto m = opcional.procurar("ac");
    ASSERT_TRUE(m);
    // A group that took no part also reads as empty text, so only `participou` tells it apart from
    // one that matched nothing.
    EXPECT_FALSE(m->participou(1));
    EXPECT_EQ(m->grupo(1), "");
    EXPECT_EQ(m->grupo(2), "c");
}

TEST(re, substituir) {
    const padrao num("\\b\\d[\\d./\\-]+\\b");
    // Both numbers become one space each, which join the two existing spaces to give four; the
    // lone "5" stays because the pattern needs at least two characters.
    EXPECT_EQ(num.substituir("01/02/2021 12345 X 5", " "), "    X 5");
    const padrao abrev("\\b([A-Z]+[./])\\b", opcao::ignorar_caixa);
    // The final "A." is untouched: no word boundary follows a dot at the end of the text.
    EXPECT_EQ(abrev.substituir("P/ALIM S.A.",
                               [](const auto& m) { return "<" + std::string(m.grupo(1)) + ">"; }),
              "<P/>ALIM <S.>A.");
}

TEST(re, casamentos_vazios_avancam_um_caractere_inteiro) {
    const padrao p("x*");
    const auto ms = p.todos("aé");  // "é" is two bytes
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[0].inicio, 0u);
    EXPECT_EQ(ms[1].inicio, 1u);
    // The offset jumps from 1 to 3 because stepping one byte would land inside "é".
    EXPECT_EQ(ms[2].inicio, 3u);
    EXPECT_EQ(p.substituir("aé", "-"), "-a-é-");
    EXPECT_EQ(padrao("\\d").substituir(
                  "a1b22", [](const auto& m) { return "<" + std::string(m.grupo()) + ">"; }),
              "a<1>b<2><2>");
}

// An anchored match runs the pattern compiled a second time, anchored, on first use: the
// same matches as anchoring the search, whichever threads get there first.
TEST(re, casar_igual_em_qualquer_thread) {
    const padrao p("(\\d+)/(\\d+)|(fim)");
    // The lambda must return void, since a failing ASSERT only returns from it, ending that
    // thread's loop.
    const auto conferir = [&] {
        for (int i = 0; i < 500; ++i) {
            const auto m = p.casar("12/345 x");
            ASSERT_TRUE(m);
            ASSERT_EQ(m->grupo(2), "345");
            ASSERT_FALSE(m->participou(3));
            ASSERT_FALSE(p.casar(" 12/3"));
            ASSERT_FALSE(p.casar("a fim"));
            ASSERT_TRUE(p.casar("fim"));
            ASSERT_FALSE(
                p.casar("\xFF"
                        "1/2"));
            ASSERT_EQ(p.casar("1/2\xFF")->grupo(), "1/2");
        }
    };
    std::thread a(conferir), b(conferir);
    // Both threads hold `p` by reference, so they must be joined before it goes out of scope.
    a.join();
    b.join();
}

TEST(re, utf8_invalido_no_sujeito_nao_falha) {
    const padrao p("\\d+");
    auto m = p.procurar(
        "ab\xFF\xFE"
        "12");
    // Invalid bytes are stepped over, and the digits after them are still found.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->grupo(), "12");
}

TEST(re, padrao_invalido_e_defeito_de_programa) {
    EXPECT_THROW(padrao("(abc"), std::logic_error);
}

TEST(re, compartilhado_entre_threads) {
    const padrao p("(\\d+),(\\d{2})");
    auto trabalho = [&] {
        for (int i = 0; i < 2000; ++i) {
            auto m = p.procurar("valor 123,45 fim");
            ASSERT_TRUE(m);
            ASSERT_EQ(m->grupo(1), "123");
        }
    };
    std::thread a(trabalho), b(trabalho);
    a.join();
    b.join();
}
