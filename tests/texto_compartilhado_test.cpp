#include "base/texto_compartilhado.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/modelo.h"

using velmora::celula;
using velmora::texto_compartilhado;
using namespace std::string_literals;

TEST(texto_compartilhado, guarda_o_texto_como_std_string) {
    const std::string casos[] = {"", "S", "EMPRESA DE LIMPEZA LTDA — São Paulo", "a\0b"s,
                                 std::string(100'000, 'x')};
    for (const auto& s : casos) {
        SCOPED_TRACE(s.substr(0, 40));
        const texto_compartilhado t(s);
        EXPECT_EQ(t.vista(), s);
        EXPECT_EQ(t.str(), s);
        EXPECT_EQ(t.size(), s.size());
        EXPECT_EQ(t.empty(), s.empty());
        EXPECT_EQ(t.data()[t.size()], '\0');  // ends in a NUL, as c_str()
        EXPECT_EQ(t, s);
        EXPECT_EQ(std::hash<texto_compartilhado>{}(t), std::hash<std::string_view>{}(s));
    }
    // Ordered as the texts are, whatever their blocks.
    EXPECT_LT(texto_compartilhado("ABC"), texto_compartilhado("ABD"));
    EXPECT_LT(texto_compartilhado(""), texto_compartilhado("A"));
    EXPECT_EQ(texto_compartilhado("igual"), texto_compartilhado("igual"));
    EXPECT_EQ("prefixo " + texto_compartilhado("fim"), "prefixo fim");
}

TEST(texto_compartilhado, copias_dividem_o_texto_e_sobrevivem_ao_original) {
    auto original = std::make_unique<texto_compartilhado>("CONSTRUTORA BOA VISTA LTDA");
    const texto_compartilhado copia = *original;
    EXPECT_EQ(copia.data(), original->data());  // one block, not a new allocation
    texto_compartilhado atribuida;
    atribuida = copia;
    atribuida = atribuida;  // self-assignment keeps it
    EXPECT_EQ(atribuida.data(), copia.data());
    original.reset();
    EXPECT_EQ(copia, "CONSTRUTORA BOA VISTA LTDA");

    texto_compartilhado movida = std::move(atribuida);
    EXPECT_TRUE(atribuida.empty());  // NOLINT: a moved-from text is the empty text
    EXPECT_EQ(movida.data(), copia.data());

    // A cell holds the text in 16 bytes, and a copied cell shares it.
    static_assert(sizeof(celula) <= 16);
    const celula c{std::string("SERVIÇOS DE VIGILÂNCIA")};
    const celula d = c;
    EXPECT_EQ(velmora::texto_em(d)->data(), velmora::texto_em(c)->data());
}

TEST(texto_compartilhado, copias_soltas_em_duas_threads) {
    // The halves of a report are read on two threads and their cells end up in one table:
    // a text's last copy may go on either thread.
    const texto_compartilhado base(std::string(64, 'q'));
    for (int rodada = 0; rodada < 50; ++rodada) {
        std::vector<texto_compartilhado> a(2'000, base), b(2'000, base);
        std::thread ta([&] { a.clear(); });
        std::thread tb([&] { b.clear(); });
        ta.join();
        tb.join();
    }
    EXPECT_EQ(base, std::string(64, 'q'));
}
