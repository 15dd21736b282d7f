#pragma once

// Numbers read and written by fixed rules, never through the process locale.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::numeros {

/// `v` rounded to two decimals: the exact binary value to the nearest multiple of 0.01,
/// an exact tie going to the even last digit.
double arredondar2(double v);

/// Reads a decimal number: optional white space, optional sign, digits (any Unicode
/// decimal digit, by its value) with an optional fractional part and exponent, optional
/// white space. nullopt when the text is not such a number.
std::optional<double> ler_decimal(std::string_view s);

/// Converts an amount text in Brazilian notation ("-1.234,56"): every "." deleted, every
/// "," turned into ".", then read by ler_decimal. nullopt when that fails.
std::optional<double> ler_valor_br(std::string_view s);
/// ler_valor_br for texts that a pattern has already accepted; a failure is a bug.
double valor_br(std::string_view s);

/// The shortest decimal text that reads back as `v`, with a point and at least one
/// decimal, never in exponent form: 1500.0, 1234.56, -12.5, 0.048.
std::string curto(double v);

/// `v` rounded to two decimals in Brazilian notation: 1234567.891 gives "1.234.567,89",
/// 0 gives "0,00", a negative value keeps its minus.
std::string formatar_br(double v);

/// `v` with exactly `casas` decimals and a point ("4.80"), rounded like arredondar2.
std::string fixo(double v, int casas);

}  // namespace velmora::numeros
