#include "correspondencia/pontuacao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/texto.h"

namespace velmora::pontuacao {
namespace {

// The textbook quadratic programme: the reference that the bit-parallel LCS must match.
std::size_t lcs_referencia(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> anterior(b.size() + 1, 0), atual(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            atual[j] =
                a[i - 1] == b[j - 1] ? anterior[j - 1] + 1 : std::max(anterior[j], atual[j - 1]);
        std::swap(anterior, atual);
    }
    return anterior[b.size()];
}

// Random text over a small alphabet, so that common subsequences are long, with characters
// beyond Latin-1 mixed in to exercise the pattern table's second path.
std::u32string aleatorio(std::mt19937_64& gerador, std::size_t n) {
    static const std::u32string ALFABETO = U"ABCDE \u00c7\u00e3\u0100\u4e2d\U0001F600";
    std::uniform_int_distribution<std::size_t> escolha(0, ALFABETO.size() - 1);
    std::u32string r;
    for (std::size_t i = 0; i < n; ++i) r.push_back(ALFABETO[escolha(gerador)]);
    return r;
}

struct valor_esperado {
    const char* s1;
    const char* s2;
    double sort;
    double set;
};

// Values computed by the reference library; compared to the last bit.
TEST(pontuacao, valores_de_referencia_exatos) {
    const valor_esperado casos[] = {
        {"fuzzy wuzzy was a bear", "wuzzy fuzzy was a bear", 100.0, 100.0},
        {"fuzzy was a bear", "fuzzy fuzzy was a bear", 84.210526315789465, 100.0},
        {"fuzzy was a bear but not a dog", "fuzzy was a bear but not a cat", 90.0,
         92.307692307692307},
        {"SERVICOS DE LIMPEZA", "LIMPEZA E CONSERVACAO", 44.999999999999993, 70.0},
        {"", "", 100.0, 0.0},
        {"", "ABC", 0.0, 0.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.s1) + " | " + c.s2);
        EXPECT_EQ(token_sort_ratio(std::string_view(c.s1), std::string_view(c.s2)), c.sort);
        EXPECT_EQ(token_set_ratio(std::string_view(c.s1), std::string_view(c.s2)), c.set);
        // Both ratios are symmetric.
        EXPECT_EQ(token_sort_ratio(std::string_view(c.s2), std::string_view(c.s1)), c.sort);
        EXPECT_EQ(token_set_ratio(std::string_view(c.s2), std::string_view(c.s1)), c.set);
    }
    // The mean of the fourth row is not 57.5 by accident of rounding: 0.5·70 + 0.5·44.99…
    EXPECT_EQ(0.5 * 70.0 + 0.5 * 44.999999999999993, 57.5);
}

TEST(pontuacao, ratio_conta_pontos_de_codigo_e_nao_bytes) {
    // "AÇÃO" is four code points but six UTF-8 bytes: LCS 3 of lengths 4 and 4.
    EXPECT_EQ(ratio(U"AÇÃO", U"ACÃO"), (1.0 - 2.0 / 8.0) * 100);
    EXPECT_EQ(token_sort_ratio(std::string_view("AÇÃO"), std::string_view("ACÃO")), 75.0);
    // An accent is a different code point; nothing folds it.
    EXPECT_EQ(token_sort_ratio(std::string_view("É"), std::string_view("E")), 0.0);
    EXPECT_EQ(ratio(U"", U""), 100.0);
    EXPECT_EQ(ratio(U"", U"X"), 0.0);
}

TEST(pontuacao, separadores_sao_exatamente_os_espacos_unicode) {
    // Each separator, alone between two tokens, gives the same tokens as a blank.
    const char32_t separadores[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                                    0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                                    0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t s : separadores) {
        SCOPED_TRACE(static_cast<std::uint32_t>(s));
        const std::u32string texto = std::u32string(U"ZETA") + s + U"ALFA";
        EXPECT_EQ(preparar(std::u32string_view(texto)).ordenado, U"ALFA ZETA");
    }
    // Look-alikes that are not white space stay inside a token.
    for (char32_t s : {char32_t{0x200B}, char32_t{0x180E}, char32_t{0xFEFF}, char32_t{0x2060}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(s));
        const std::u32string texto = std::u32string(U"ZETA") + s + U"ALFA";
        EXPECT_EQ(preparar(std::u32string_view(texto)).ordenado, texto);
    }
}

TEST(pontuacao, tokens_ordenados_por_ponto_de_codigo_e_conjunto_sem_repeticao) {
    const tokens t = preparar(std::string_view("  b  a\u00a0b É Z a "));
    EXPECT_EQ(t.ordenado, U"Z a a b b É");
    EXPECT_EQ(t.distintos, (std::vector<std::u32string>{U"Z", U"a", U"b", U"É"}));
    EXPECT_TRUE(preparar(std::string_view(" \t\u3000 ")).distintos.empty());
    EXPECT_EQ(preparar(std::string_view(" \t ")).ordenado, U"");
}

TEST(pontuacao, token_set_ratio_casos_do_conjunto) {
    struct caso {
        const char* s1;
        const char* s2;
        double esperado;
    };
    const caso casos[] = {
        // One token set inside the other: 100, however many repeats or extras.
        {"A B", "B A A C", 100.0},
        {"LIMPEZA LIMPEZA", "LIMPEZA", 100.0},
        // Disjoint sets: the plain indel ratio of the two sorted joins, norm_distance form.
        {"AB", "CD", 0.0},
        {"ABC", "ABD", 100.0 - 100.0 * 2.0 / 6.0},
        // White space only counts as no tokens at all.
        {" ", "A", 0.0},
        {"\u00a0", "\u00a0", 0.0},
        {"X Y", "X Y Z W", 100.0},
        {"MATERIAL DE CONSUMO", "MATERIAL CONSUMO DE ESCRITORIO", 100.0},
        // Shared "MATERIAL", differences HOSPITALAR / LABORATORIAL (LCS 4): lengths
        // sect 8, sect_ab 19, sect_ba 21; the differences' ratio (14 of 40) wins over
        // the intersection ratios (11 of 27, 13 of 29).
        {"MATERIAL HOSPITALAR", "MATERIAL LABORATORIAL", 100.0 - 100.0 * 14.0 / 40.0},
        // Shared "X", differences "A" / "BBBBBBBB": the intersection ratio of the short
        // side (1 + 1 of 1 + 3) beats the differences' ratio (9 of 13).
        {"X A", "X BBBBBBBB", 100.0 - 100.0 * 2.0 / 4.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.s1) + " | " + c.s2);
        EXPECT_EQ(token_set_ratio(std::string_view(c.s1), std::string_view(c.s2)), c.esperado);
    }
}

TEST(pontuacao, token_sort_ratio_com_tokens_repetidos_e_acentos) {
    // Repeats stay in the sort ratio (unlike the set ratio).
    EXPECT_EQ(token_sort_ratio(std::string_view("A A"), std::string_view("A")),
              (1.0 - 2.0 / 4.0) * 100);
    EXPECT_EQ(
        token_sort_ratio(std::string_view("LOCAÇÃO IMÓVEIS"), std::string_view("IMÓVEIS LOCAÇÃO")),
        100.0);
    // "É" (U+00C9) sorts after every ASCII letter.
    EXPECT_EQ(preparar(std::string_view("É A")).ordenado, U"A É");
}

TEST(pontuacao, lcs_bit_paralelo_igual_ao_programa_quadratico) {
    std::mt19937_64 gerador(20240607);
    // Lengths around the one-word limit and well beyond it, both ways round.
    const std::size_t tamanhos[] = {0, 1, 2, 5, 31, 63, 64, 65, 100, 127, 128, 129, 200, 300};
    for (std::size_t na : tamanhos) {
        for (std::size_t nb : tamanhos) {
            for (int repeticao = 0; repeticao < 3; ++repeticao) {
                const auto a = aleatorio(gerador, na);
                const auto b = aleatorio(gerador, nb);
                SCOPED_TRACE(std::to_string(na) + "x" + std::to_string(nb));
                ASSERT_EQ(lcs(a, b), lcs_referencia(a, b));
            }
        }
    }
    EXPECT_EQ(lcs(std::u32string(64, U'A'), std::u32string(64, U'A')), 64u);
    EXPECT_EQ(lcs(std::u32string(200, U'A'), std::u32string(130, U'A')), 130u);
    EXPECT_EQ(lcs(std::u32string(200, U'A'), std::u32string(130, U'B')), 0u);
}

TEST(pontuacao, textos_longos_pontuam_como_a_referencia) {
    // Descriptions longer than 64 code points take the multi-word path.
    const std::string a =
        "APARELHOS, EQUIPAMENTOS, UTENSÍLIOS MÉDICO-ODONTOLÓGICO E LABORATORIAL E OUTROS";
    const std::string b =
        "APARELHOS EQUIPAMENTOS UTENSILIOS MEDICO ODONTOLOGICO E LABORATORIAL DIVERSOS";
    ASSERT_GT(texto::tamanho(a), 64u);
    const tokens ta = preparar(std::string_view(a));
    const tokens tb = preparar(std::string_view(b));
    const std::size_t la = ta.ordenado.size(), lb = tb.ordenado.size();
    const std::size_t dist = la + lb - 2 * lcs_referencia(ta.ordenado, tb.ordenado);
    EXPECT_EQ(token_sort_ratio(ta, tb),
              (1.0 - static_cast<double>(dist) / static_cast<double>(la + lb)) * 100);
}

// The pruned mean must give exactly the full mean whenever it beats the floor, and
// nothing when it does not; checked on random token soups against every floor that
// matters (just below, at and just above the true mean).
TEST(pontuacao, media_acima_de_igual_a_media_completa) {
    std::mt19937_64 gerador(7);
    const std::vector<std::string> vocabulario = {
        "MATERIAL",    "DE",      "CONSUMO", "SERVICOS", "LIMPEZA",      "E",
        "CONSERVACAO", "LOCACAO", "IMOVEIS", "MAQUINAS", "EQUIPAMENTOS", "A",
        "MANUTENCAO",  "BENS",    "DIVERSOS"};
    std::uniform_int_distribution<std::size_t> n_palavras(0, 7), palavra(0, vocabulario.size() - 1);
    auto frase = [&] {
        std::string r;
        for (std::size_t k = n_palavras(gerador); k > 0; --k)
            r += vocabulario[palavra(gerador)] + " ";
        return r;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::string s1 = frase(), s2 = frase();
        SCOPED_TRACE(s1 + "| " + s2);
        const tokens a = preparar(std::string_view(s1)), b = preparar(std::string_view(s2));
        const double completa = 0.5 * token_set_ratio(a, b) + 0.5 * token_sort_ratio(a, b);
        const auto sem_piso = media_acima_de(a, b, -std::numeric_limits<double>::infinity());
        ASSERT_TRUE(sem_piso.has_value());
        ASSERT_EQ(*sem_piso, completa);
        EXPECT_EQ(media_acima_de(a, b, std::nextafter(completa, -1.0)), completa);
        EXPECT_FALSE(media_acima_de(a, b, completa).has_value());
        EXPECT_FALSE(media_acima_de(a, b, std::nextafter(completa, 200.0)).has_value());
    }
}

}  // namespace
}  // namespace velmora::pontuacao
