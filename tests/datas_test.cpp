/*
 * Checks day handling on spreadsheet serials: strict reading of "DD/MM/AAAA", a date at the start
 * of a report line, the due date of a DARF, and writing a day back. Most cases are tables that go
 * from text to day to text, with an empty text standing for "no day".
 */
#include "base/datas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

using namespace velmora;

// One-digit days and months are read and written back with two digits, but the year needs four and
// nothing may surround the date. The range runs from 01/01/1900 to 31/12/9999, and 29/02 passes in
// 2024 but not in 2023.
TEST(datas, dias_lidos_e_escritos) {
    const struct {
        const char* texto;
        const char* esperado;  // "DD/MM/AAAA"; empty: no day
    } casos[] = {
        {"15/03/2021", "15/03/2021"}, {"5/1/2021", "05/01/2021"},
        {"29/02/2024", "29/02/2024"}, {"29/02/2023", ""},
        {"31/04/2021", ""},           {"00/01/2021", ""},
        {"15/13/2021", ""},           {"15/03/21", ""},
        {"015/03/2021", ""},          {" 15/03/2021", ""},
        {"15-03-2021", ""},           {"15/03/2021x", ""},
        {"01/01/1900", "01/01/1900"}, {"31/12/9999", "31/12/9999"},
        {"31/12/1899", ""},           {"", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        const auto d = datas::ler_br(c.texto);
        EXPECT_EQ(d ? datas::br(*d) : std::string(), c.esperado);
    }
    // Serial 44270 is 15/03/2021, as every spreadsheet counts days.
    EXPECT_EQ(datas::ler_br("15/03/2021")->serial, 44270.0);
    // The fraction is the time of day and is cut off, not rounded: 44270.99 stays on 44270.
    EXPECT_EQ(datas::dia(44270.99)->serial, 44270.0);
    EXPECT_FALSE(datas::dia(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(datas::competencia(*datas::ler_br("01/12/2021")), "2021-12");
    // The civil day is listed as year, month, day, the reverse of the text.
    EXPECT_EQ(datas::civil(*datas::ler_br("07/08/2022")), (datas::dia_civil{2022, 8, 7}));
    EXPECT_EQ(datas::dia_da_semana(*datas::ler_br("03/01/2027")), 0u);  // a Sunday
}

TEST(datas, data_no_inicio_de_uma_linha) {
    const struct {
        const char* linha;
        const char* esperado;
    } casos[] = {
        {"15/03/2021 000123 OB 2021OB00456 1.234,56", "15/03/2021"},
        {"15/03/2021", "15/03/2021"},
        {"15/03/20210 000123", ""},  // the year runs on
        {"5/03/2021 000123", ""},    // the report prints two digits
        {"32/03/2021 000123", ""},   // no such day: no date rather than a wrong one
        {"MARCO/2021 1.234,56", ""},
        {"\xd9\xa1\xd9\xa5/03/2021 x", ""},  // Arabic-Indic digits are no date here
    };
    // Unlike ler_br, text may follow the date here, but not another digit directly after the year.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        const auto d = datas::no_inicio(c.linha);
        EXPECT_EQ(d ? datas::br(*d) : std::string(), c.esperado);
    }
}

TEST(datas, vencimento_do_darf_no_dia_20_do_mes_seguinte_ou_no_dia_util_antes) {
    const struct {
        const char* pagamento;
        const char* vencimento;
    } casos[] = {
        {"15/03/2021", "20/04/2021"},                                // a Tuesday
        {"01/02/2021", "19/03/2021"},                                // 20/03/2021 is a Saturday
        {"28/02/2021", "19/03/2021"}, {"10/05/2021", "18/06/2021"},  // 20/06/2021 is a Sunday
        {"31/12/2021", "20/01/2022"},                                // into the next year
        {"15/11/2026", "18/12/2026"},                                // 20/12/2026 is a Sunday
    };
    // The month of the payment decides, not its day: 01/02 and 28/02/2021 both fall due on
    // 19/03/2021. From a Saturday the date moves back one day, from a Sunday two.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pagamento);
        EXPECT_EQ(datas::br(datas::vencimento_darf(*datas::ler_br(c.pagamento))), c.vencimento);
    }
}

TEST(datas, dia_em_texto_e_de_hoje) {
    const struct {
        double serial;
        const char* esperado;
    } casos[] = {
        {46096.0, "15/03/2026"},
        {46096.0 + 0.75, "15/03/2026"},
        {2.0, "01/01/1900"},
        {2958465.0, "31/12/9999"},
        {1.0, ""},
        {2958466.0, ""},
        {std::nan(""), ""},
    };
    // Serial 2 is 01/01/1900 and the first one written; 1, the serial after 31/12/9999 and NaN
    // give an empty text instead of a wrong date.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(datas::br({c.serial}), c.esperado);
    }
    // std::regex: GoogleTest's own matcher has no character classes on Windows.
    EXPECT_TRUE(
        std::regex_match(datas::br(datas::hoje()), std::regex("[0-3][0-9]/[01][0-9]/20[0-9][0-9]")))
        << datas::br(datas::hoje());
    // Today must be a whole serial, without a time of day.
    EXPECT_EQ(datas::hoje().serial, std::floor(datas::hoje().serial));
}
