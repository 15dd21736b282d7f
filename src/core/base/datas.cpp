/*
 * Converts between day serials and calendar dates, with a std::chrono day count as the middle
 * step. Every text reader ends in de_civil, which refuses days that do not exist and hands the
 * rest to dia, where the range check is held. The two printing functions run that check again and
 * give an empty text when it fails, while civil, dia_da_semana and vencimento_darf expect a serial
 * that already passed it.
 */
#include "base/datas.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace velmora::datas {

namespace {

namespace ch = std::chrono;

constexpr ch::sys_days DIA_ZERO{ch::year{1899} / 12 / 30};
// Serials of 1900-01-01 and 9999-12-31: what a spreadsheet shows as a date.
constexpr double PRIMEIRO_SERIAL = 2.0;
constexpr double ULTIMO_SERIAL = 2958465.0;
// The DARF of a month falls due on this day of the next one.
constexpr unsigned DIA_DO_VENCIMENTO = 20;

data_hora serial_de(ch::sys_days d) {
    return {static_cast<double>((d - DIA_ZERO).count())};
}

// The floor drops a time of day, so 44270.75 and 44270 both give 15/03/2021. The serial must be
// finite, as the cast to an integer is undefined otherwise.
ch::sys_days dias_de(data_hora d) {
    return DIA_ZERO + ch::days{static_cast<long long>(std::floor(d.serial))};
}

std::string dois(unsigned v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

}  // namespace

std::optional<data_hora> dia(double serial) {
    // The upper bound is exclusive and one day further on, so that a time on the last day, such as
    // 2958465.5, still counts.
    if (!std::isfinite(serial) || serial < PRIMEIRO_SERIAL || serial >= ULTIMO_SERIAL + 1.0)
        return std::nullopt;
    return data_hora{std::floor(serial)};
}

std::optional<data_hora> de_civil(int ano, unsigned mes, unsigned d) {
    const ch::year_month_day ymd{ch::year{ano}, ch::month{mes}, ch::day{d}};
    // Must come before the conversion to sys_days, which gives no meaningful day for something
    // like 31/02.
    if (!ymd.ok()) return std::nullopt;
    return dia(serial_de(ch::sys_days{ymd}).serial);
}

dia_civil civil(data_hora d) {
    const ch::year_month_day ymd{dias_de(d)};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

std::optional<data_hora> ler_br(std::string_view s) {
    unsigned partes[3] = {0, 0, 0};
    std::size_t k = 0, digitos = 0;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            // Capping the digits of each part also keeps the sum below from overflowing.
            if (++digitos > (k < 2 ? 2u : 4u)) return std::nullopt;
            partes[k] = partes[k] * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '/' && digitos > 0 && k < 2) {
            ++k;
            digitos = 0;
        } else {
            return std::nullopt;
        }
    }
    if (k != 2 || digitos != 4) return std::nullopt;
    return de_civil(static_cast<int>(partes[2]), partes[1], partes[0]);
}

std::optional<data_hora> no_inicio(std::string_view s) {
    constexpr std::string_view FORMA = "00/00/0000";
    if (s.size() < FORMA.size()) return std::nullopt;
    for (std::size_t i = 0; i < FORMA.size(); ++i) {
        const bool digito = s[i] >= '0' && s[i] <= '9';
        // Stricter than ler_br: "5/3/2021" stops here, since both zeros must be printed.
        if (FORMA[i] == '0' ? !digito : s[i] != '/') return std::nullopt;
    }
    // NOTE: "15/03/20210" is no date: the year would run on.
    if (s.size() > FORMA.size() && s[FORMA.size()] >= '0' && s[FORMA.size()] <= '9')
        return std::nullopt;
    return ler_br(s.substr(0, FORMA.size()));
}

std::string br(data_hora d) {
    if (!dia(d.serial)) return {};
    const dia_civil c = civil(d);
    return dois(c.dia) + "/" + dois(c.mes) + "/" + std::to_string(c.ano);
}

std::string competencia(data_hora d) {
    if (!dia(d.serial)) return {};
    const dia_civil c = civil(d);
    return std::to_string(c.ano) + "-" + dois(c.mes);
}

std::optional<data_hora> de_competencia(std::string_view s) {
    if (s.size() != 7 || s[4] != '-') return std::nullopt;
    int ano = 0;
    unsigned mes = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        if (i == 4) continue;
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (i < 4)
            ano = ano * 10 + (s[i] - '0');
        else
            mes = mes * 10 + static_cast<unsigned>(s[i] - '0');
    }
    // A month of 00 or 13 passes the loop and is refused here.
    return de_civil(ano, mes, 1);
}

unsigned dia_da_semana(data_hora d) {
    return ch::weekday{dias_de(d)}.c_encoding();
}

data_hora vencimento_darf(data_hora d) {
    const ch::year_month_day ymd{dias_de(d)};
    // Adding to a year_month carries December into the next year and never meets a missing day
    // such as 31/02. A payment of 15/12/2023 gives 20/01/2024, a Saturday, hence 19/01/2024.
    const ch::year_month seguinte = ch::year_month{ymd.year(), ymd.month()} + ch::months{1};
    ch::sys_days v{seguinte / ch::day{DIA_DO_VENCIMENTO}};
    // Saturday and Sunday are no business days: the payment is due the Friday before.
    while (ch::weekday{v} == ch::Saturday || ch::weekday{v} == ch::Sunday) v -= ch::days{1};
    return serial_de(v);
}

data_hora hoje() {
    const std::time_t agora = std::time(nullptr);
    std::tm t{};
    localtime_r(&agora, &t);
    // tm counts years from 1900 and months from 0.
    return serial_de(
        ch::sys_days{ch::year{t.tm_year + 1900} / ch::month{static_cast<unsigned>(t.tm_mon + 1)} /
                     ch::day{static_cast<unsigned>(t.tm_mday)}});
}

}  // namespace velmora::datas
