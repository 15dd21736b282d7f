#pragma once

// The Brazilian company tax id (CNPJ): its check digits.

#include <string_view>

namespace velmora::cnpj {

/// True when the text holds exactly 14 digits (the usual punctuation "./-" aside) whose two
/// last digits are the check digits of the first twelve. All-equal digits pass the
/// arithmetic but are not real ids: false.
bool digitos_validos(std::string_view texto);

}  // namespace velmora::cnpj
