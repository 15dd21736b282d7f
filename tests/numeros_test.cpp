/*
 * Pins down how amounts are rounded, read and written, both in the Brazilian format and with a
 * decimal point. Results are compared as exact doubles, without tolerance, and text that cannot be
 * read gives an empty optional. The last two tests tie reading and writing together: the texts
 * must not change with the process locale, and a written value must read back.
 */
#include "base/numeros.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace velmora::numeros;

// Rounding goes by the stored value, not by a product with 100: 2.675 is stored slightly low, but
// 2.675 * 100 gives exactly 267.5 and would wrongly round up to 2.68.
TEST(numeros, arredondar2_usa_o_valor_binario_exato_e_empate_par) {
    struct caso {
        double entrada, esperado;
    };
    const caso casos[] = {
        {0.125, 0.12},  // exact tie: to even
        {0.375, 0.38},  // exact tie: to even
        {2.675, 2.67},  // 2.675 is 2.67499999... in binary
        {1.005, 1.0},   // 1.00499999...
        {60.599999999999994, 60.6},
        {-0.125, -0.12},
        {-1234.565, -1234.57},  // -1234.56500000000005...: beyond the half
        {48.0, 48.0},
        {0.0, 0.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(arredondar2(c.entrada), c.esperado);
    }
    EXPECT_EQ(arredondar2(10.10 + 20.20 + 30.30), 60.6);
    // NaN is not equal to itself, so this case cannot sit in the table above.
    EXPECT_TRUE(std::isnan(arredondar2(NAN)));
}

// Only the comma marks decimals; points are dropped wherever they stand. A second comma or a
// currency sign makes the text unreadable, while outer spaces are ignored.
TEST(numeros, valor_br_de_texto) {
    struct caso {
        std::string entrada;
        std::optional<double> esperado;
    };
    const caso casos[] = {
        {"1.234,56", 1234.56},
        {"-1.234,56", -1234.56},
        {"0,00", 0.0},
        {"12345,67", 12345.67},
        {"1.234.567.890,12", 1234567890.12},
        {" 1.234,56 ", 1234.56},
        {"1234.56", 123456.0},  // the point is a thousands separator
        {"R$ 10,00", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1,2,3", std::nullopt},
        {"١٢,٥٠", 12.5},  // Arabic-Indic digits count by their value
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(ler_valor_br(c.entrada), c.esperado);
    }
}

TEST(numeros, ler_decimal) {
    EXPECT_EQ(ler_decimal("6190"), 6190.0);
    EXPECT_EQ(ler_decimal(" +6190.9 "), 6190.9);
    EXPECT_EQ(ler_decimal("1e3"), 1000.0);
    EXPECT_EQ(ler_decimal(".5"), 0.5);
    EXPECT_EQ(ler_decimal("5."), 5.0);
    EXPECT_EQ(ler_decimal("6.190.00"), std::nullopt);
    EXPECT_EQ(ler_decimal("—"), std::nullopt);
    EXPECT_EQ(ler_decimal("."), std::nullopt);
    EXPECT_EQ(ler_decimal("1e"), std::nullopt);
    // Beyond the range of a double, so it is refused instead of becoming infinity.
    EXPECT_EQ(ler_decimal("1e400"), std::nullopt);
}

TEST(numeros, textos_de_numeros_nao_dependem_da_localidade) {
    // The window runs under a decimal-comma locale; nothing here may notice.
    const char* anterior = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later `setlocale` call may overwrite the string behind the
    // pointer.
    std::string salvo = anterior ? anterior : "C";
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    EXPECT_EQ(curto(1500.0), "1500.0");
    EXPECT_EQ(curto(1234.56), "1234.56");
    EXPECT_EQ(curto(-12.5), "-12.5");
    EXPECT_EQ(curto(0.048), "0.048");
    // `curto` writes as many digits as are needed to read the same double back, here 17.
    EXPECT_EQ(curto(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(curto(1e20), "100000000000000000000.0");
    EXPECT_EQ(formatar_br(1234567.891), "1.234.567,89");
    EXPECT_EQ(formatar_br(0.0), "0,00");
    EXPECT_EQ(formatar_br(-1234.5), "-1.234,50");
    // Rounding comes before grouping: 999.999 turns into 1000.00, which then needs a separator.
    EXPECT_EQ(formatar_br(999.999), "1.000,00");
    EXPECT_EQ(fixo(4.8, 2), "4.80");
    EXPECT_EQ(fixo(0.24, 2), "0.24");
    EXPECT_EQ(ler_decimal("0.5"), 0.5);
    // The locale belongs to the whole process and would otherwise leak into the tests that follow.
    std::setlocale(LC_ALL, salvo.c_str());
}

TEST(numeros, ida_e_volta_texto_valor) {
    for (double v : {0.01, 12.34, 1234.56, 98765432.1, -0.5, 1e-7, 123456789012.34}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(ler_decimal(curto(v)), v);
        // Two decimals are all that survives this way, hence the rounded value: 1e-7 is written
        // "0,00" and reads back as 0.
        EXPECT_EQ(ler_valor_br(formatar_br(v)), arredondar2(v));
    }
}
