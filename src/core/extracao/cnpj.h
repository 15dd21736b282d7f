#pragma once

// The Brazilian company tax id (CNPJ): its check digits.

#include <string>
#include <string_view>

namespace velmora::cnpj {

/// True when the text holds exactly 14 digits (the usual punctuation "./-" aside) whose two
/// last digits are the check digits of the first twelve. All-equal digits pass the
/// arithmetic but are not real ids: false.
bool digitos_validos(std::string_view texto);

/// The 14 digits of a CNPJ written with or without its punctuation ("11.000.018/0001-00"
/// gives "11000018000100"); empty when the text holds anything else or another count.
std::string digitos(std::string_view texto);

/// 14 digits in the usual form, "11.000.018/0001-00"; any other text unchanged.
std::string formatado(std::string_view digitos);

}  // namespace velmora::cnpj
