/*
 * Exercises the UTF-8 text helpers by value, with no files and no state shared between the tests.
 * Most tests pin down literal inputs and results, chosen where bytes and code points differ. Two
 * tests build random byte strings from fixed seeds: one compares trimming and collapsing with a
 * slow reference written in the test, the other checks a property of the escaped output. The
 * reference itself stands on para_u32, para_utf8 and e_espaco, so an error in those can surface
 * there as well.
 */
#include "base/texto.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace velmora::texto;

TEST(texto, aparar_e_colapsar_com_espacos_unicode) {
    struct caso {
        std::string entrada, aparado, colapsado;
    };
    // The literals are split because a hex escape takes every hex digit that follows: "\xA0"
    // joined to "EMPRESA" would read the E as part of the escape.
    const caso casos[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"  a  b  ", "a  b", "a b"},
        {"\xC2\xA0"
         "EMPRESA\xC2\xA0\xC2\xA0X\t",
         "EMPRESA\xC2\xA0\xC2\xA0X", "EMPRESA X"},  // NBSP
        {"\xE2\x80\x83"
         "a"
         "\xE3\x80\x80",
         "a", "a"},  // em space, ideographic
        {"\x1C"
         "a\x1F",
         "a", "a"},  // file separators
        {"a\xE2\x80\x8B"
         "b",
         "a\xE2\x80\x8B"
         "b",
         "a\xE2\x80\x8B"
         "b"},  // zero-width space is no blank
        {"\n\r\x0B\x0C x \xC2\x85", "x", "x"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(aparar(c.entrada), c.aparado);
        EXPECT_EQ(colapsar(c.entrada), c.colapsado);
    }
}

// aparar and colapsar take ASCII shortcuts; over any bytes (blanks of every width, broken
// and cut sequences, blanks right after a lead byte) they must give what decoding every
// code point from the start gives.
TEST(texto, aparar_e_colapsar_iguais_a_decodificar_tudo) {
    // partes runs parallel to u: partes[k] holds the original bytes of code point u[k], so blanks
    // are judged on code points while the result is built from untouched input bytes.
    const auto referencia = [](const std::string& s, bool colapsa) {
        const std::u32string u = para_u32(s);
        // A code point's bytes: re-encode, except U+FFFD standing for one broken byte.
        std::vector<std::string> partes;
        std::size_t i = 0;
        for (char32_t c : u) {
            const std::string cp = para_utf8(std::u32string(1, c));
            // A genuine U+FFFD in the input matches its own three bytes and is taken whole. For
            // "\xC3" before "a" the encoding of U+FFFD does not match at i, so one byte is taken
            // and i moves to 1. This needs para_u32 to give one U+FFFD per bad byte.
            const bool literal = s.compare(i, cp.size(), cp) == 0;
            partes.push_back(literal ? cp : s.substr(i, 1));
            i += partes.back().size();
        }
        std::string r;
        if (colapsa) {
            bool pendente = false;
            for (std::size_t k = 0; k < u.size(); ++k) {
                if (e_espaco(u[k])) {
                    pendente = true;
                    continue;
                }
                // A blank run is written only when a later non-blank arrives and something
                // precedes it, which drops both ends: "  a  b  " gives "a b".
                if (pendente && !r.empty()) r += ' ';
                pendente = false;
                r += partes[k];
            }
            return r;
        }
        // The kept range is [a, b). A text of blanks alone ends with a == b and gives an empty
        // string.
        std::size_t a = 0, b = u.size();
        while (a < b && e_espaco(u[a])) ++a;
        while (b > a && e_espaco(u[b - 1])) --b;
        for (std::size_t k = a; k < b; ++k) r += partes[k];
        return r;
    };
    // Cut sequences are listed beside lone continuation bytes, so joined pieces can also form new
    // characters: "\xC3" followed by "\x80" is a valid two-byte one.
    const std::string pedacos[] = {"a",
                                   "Z",
                                   " ",
                                   "\t",
                                   "\xC2\xA0",
                                   "\xE2\x80\x83",
                                   "\xE3\x80\x80",
                                   "\xC3\x87",
                                   "\xC3",
                                   "\xE2\x80",
                                   "\xFF",
                                   "\x80",
                                   "\xF0\x9F\x98\x80",
                                   "\x1F",
                                   "\xC2\x85",
                                   "\xED\xA0\x80"};
    std::mt19937 gerador(7);  // fixed output on every platform
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        // The count is drawn once, from 0 to 7 pieces, so the empty string comes up too.
        for (unsigned k = gerador() % 8; k > 0; --k) s += pedacos[gerador() % std::size(pedacos)];
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_EQ(aparar(s), referencia(s, false));
        EXPECT_EQ(colapsar(s), referencia(s, true));
    }
}

TEST(texto, cortes_e_tamanhos_contam_pontos_de_codigo) {
    EXPECT_EQ(tamanho("TRANSAÇÃO"), 9u);
    EXPECT_EQ(cortar("TRANSAÇÃO", 7), "TRANSAÇ");
    EXPECT_EQ(cortar("→ab", 1), "→");
    EXPECT_EQ(cortar("abc", 10), "abc");
    EXPECT_EQ(cortar("", 3), "");
    // Padding counts code points: "SERVIÇO" has 7 in 8 bytes, so width 9 takes two spaces where a
    // byte count would add one.
    EXPECT_EQ(alinhar_esquerda("SERVIÇO", 9), "SERVIÇO  ");
    EXPECT_EQ(alinhar_esquerda("TRANSAÇÃO", 9), "TRANSAÇÃO");
    EXPECT_EQ(alinhar_direita("0", 4), "   0");
}

TEST(texto, contem_sem_caixa_procura_um_rotulo_ascii_em_qualquer_caixa) {
    const struct {
        const char* texto;
        const char* rotulo;
        bool contem;
    } casos[] = {
        {"Cod: 1 EMPRESA CNPJ/CPF 12", "cnpj/cpf", true},
        {"cod: 1 empresa cnpj/cpf", "cnpj/cpf", true},
        {"CnPj/CpF", "cnpj/cpf", true},  // the whole text
        {"TOTAL DO FORNECEDOR", "total", true},
        {"SUBTOTAL", "total", true},  // inside a word: the patterns decide
        {"TOTA", "total", false},     // shorter than the label
        {"TOTAX TOTAL", "total", true},
        {"CNPJ CPF", "cnpj/cpf", false},
        {"Tótal", "total", false},  // an accented letter is another letter
        {"", "total", false},
        {"qualquer", "", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(contem_sem_caixa(c.texto, c.rotulo), c.contem) << c.texto << " / " << c.rotulo;
}

TEST(texto, utf8_invalido_nunca_quebra) {
    const std::string ruim =
        "a\xC3"
        "b\xFF\xE2\x82";
    // The bad lead byte does not swallow the "b" after it, and the cut sequence at the end gives
    // two U+FFFD, one per byte.
    EXPECT_EQ(para_u32(ruim), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(utf8_valido(ruim),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_valido("ção"), "ção");
    EXPECT_EQ(tamanho("\xED\xA0\x80"), 3u);  // an encoded surrogate is three bad bytes
    EXPECT_EQ(para_utf8(para_u32("Ação → 2º")), "Ação → 2º");
}

TEST(texto, maiusculas_mapeamento_completo) {
    // The result can be longer than the input: 6 code points become 7 here.
    EXPECT_EQ(maiusculas("straße"), "STRASSE");
    EXPECT_EQ(maiusculas("ação ímpar"), "AÇÃO ÍMPAR");
    EXPECT_EQ(maiusculas("istanbul"), "ISTANBUL");  // no Turkish dotted I: locale-independent
    EXPECT_EQ(maiusculas(""), "");
}

TEST(texto, palavras_e_caminhos) {
    EXPECT_EQ(palavras(" a\xC2\xA0"
                       "b  c "),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(palavras(" \t ").empty());
    EXPECT_EQ(nome_arquivo("files/PAGAMENTOS 2021.pdf"), "PAGAMENTOS 2021.pdf");
    EXPECT_EQ(radical("files/PAGAMENTOS 2021.pdf"), "PAGAMENTOS 2021");
    // Only the last dot starts the extension.
    EXPECT_EQ(radical("a/relatorio.maio.pdf"), "relatorio.maio");
    EXPECT_EQ(radical("semextensao"), "semextensao");
    EXPECT_EQ(substituir("a.b.c", ".", ""), "abc");
}

TEST(texto, seguro_mostra_controles_como_escapes_e_corta_textos_longos) {
    struct caso {
        std::string entrada, esperado;
    };
    const caso casos[] = {
        {"", ""},
        {"relatório maio.pdf", "relatório maio.pdf"},
        {"a\nb", "a\\nb"},
        {"x.pdf\n[12:00:00]         Salvo: x_irrf.xlsx",
         "x.pdf\\n[12:00:00]         Salvo: x_irrf.xlsx"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1B[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7F", "\\x7f"},
        {"\xC2\x85 \xC2\x9B", "\\x85 \\x9b"},  // C1: NEL, CSI
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},  // line, paragraph separators
        {"\xE2\x80\xAE"
         "fdp.exe",
         "\\u202efdp.exe"},  // right-to-left override
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},           // broken UTF-8
        {"\\n", "\\n"},  // a backslash stays itself
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(seguro(c.entrada), c.esperado);
        // Escaping twice changes nothing, because escapes are plain ASCII and a backslash is not
        // escaped. The price is that a real newline and a typed \n look the same afterwards.
        EXPECT_EQ(seguro(seguro(c.entrada)), c.esperado);
    }
    // The limit counts code points of the text, and the ellipsis comes on top of it: limit 3 gives
    // four.
    EXPECT_EQ(seguro("abcdef", 3), "abc…");
    EXPECT_EQ(seguro("ção", 2), "çã…");
    EXPECT_EQ(seguro("abc", 3), "abc");
    EXPECT_EQ(seguro(std::string(32768, 'x')).size(), LIMITE_SEGURO + std::string("…").size());
}

TEST(texto, seguro_nunca_deixa_passar_um_controle) {
    // Property: whatever the bytes, the result is valid UTF-8 without a single control.
    std::mt19937 gerador(18);
    for (int rodada = 0; rodada < 2000; ++rodada) {
        std::string s(gerador() % 64, '\0');
        // About three bytes in four fall below 0x30, which makes controls frequent; the rest can
        // be any byte.
        for (char& c : s) c = static_cast<char>(gerador() % 4 ? gerador() % 0x30 : gerador());
        if (rodada % 3 == 0) s += "\xE2\x80\xA8\xC2\x85";
        // The input has at most 63 + 5 bytes, so even fully escaped it stays under 1000 and the
        // appended separators are not cut away.
        const std::string r = seguro(s, 1000);
        ASSERT_EQ(utf8_valido(r), r);
        // Checked on code points, since bytes 0x80 to 0x9F are also ordinary continuation bytes of
        // valid characters.
        for (const char32_t c : para_u32(r)) {
            ASSERT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
                << "U+" << std::hex << static_cast<unsigned>(c) << " em " << r;
        }
    }
}
