#pragma once

// Calendar days as spreadsheets hold them (serial numbers, days since 1899-12-30), read and
// written by fixed rules: the payment date of an amount, its month, the DARF's due date.

#include <optional>
#include <string>
#include <string_view>

#include "base/modelo.h"

namespace velmora::datas {

/// A day of the calendar.
struct dia_civil {
    int ano = 0;
    unsigned mes = 0;  ///< 1 to 12
    unsigned dia = 0;  ///< 1 to 31
    bool operator==(const dia_civil&) const = default;
};

/// The whole day of `serial` (its fraction dropped); nullopt when it is not finite or lies
/// outside the years 1900 to 9999, which no spreadsheet shows as a date.
std::optional<data_hora> dia(double serial);
/// The day `ano`-`mes`-`dia`; nullopt when there is no such day or it lies outside 1900–9999.
std::optional<data_hora> de_civil(int ano, unsigned mes, unsigned dia);
/// The calendar day of a day given by `dia` (a valid one).
dia_civil civil(data_hora d);

/// "15/03/2021" (day and month of one or two digits, a four-digit year, ASCII digits only,
/// nothing else around them): that day; nullopt for any other text or a day that does not
/// exist ("31/02/2021").
std::optional<data_hora> ler_br(std::string_view s);
/// The day a text begins with, printed "DD/MM/AAAA" (ASCII digits) and followed by the end or
/// by anything but a digit: "15/03/2021 000123 OB …" gives 15/03/2021; nullopt otherwise.
std::optional<data_hora> no_inicio(std::string_view s);
/// A day as "DD/MM/AAAA"; empty for a serial outside 1900–9999.
std::string br(data_hora d);
/// The month of a day as "AAAA-MM" (its competência); empty outside 1900–9999.
std::string competencia(data_hora d);
/// The first day of the competência "AAAA-MM"; nullopt for any other text.
std::optional<data_hora> de_competencia(std::string_view s);
/// The weekday of a day: 0 Sunday … 6 Saturday.
unsigned dia_da_semana(data_hora d);

/// The due date of the DARF of the month of `d`: the 20th of the following month, moved to
/// the business day before when it falls on a Saturday or Sunday. National holidays are not
/// known.
data_hora vencimento_darf(data_hora d);

/// Today, by the local clock.
data_hora hoje();

}  // namespace velmora::datas
