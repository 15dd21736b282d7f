/*
 * Checks, strips and punctuates CNPJ texts, with no state kept between calls. Only the validity
 * test computes check digits; stripping and formatting look at characters and count alone, so
 * their results may still be invalid ids.
 */
#include "extracao/cnpj.h"

#include <array>
#include <cstddef>

namespace velmora::cnpj {

namespace {

// Weights of the first and second check digit, modulo 11.
constexpr std::array<int, 12> PESOS_1{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
// The thirteenth weight falls on d[12], the first check digit, so the second digit depends on it.
constexpr std::array<int, 13> PESOS_2{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};

template <std::size_t N>
int digito(const std::array<int, 14>& d, const std::array<int, N>& pesos) {
    int soma = 0;
    for (std::size_t i = 0; i < N; ++i) soma += d[i] * pesos[i];
    const int resto = soma % 11;
    // Remainders 0 and 1 both give 0, since 11 minus them would need two digits. For
    // 11.000.018/0001-00 the sums are 66 and 78, remainders 0 and 1, hence "00".
    return resto < 2 ? 0 : 11 - resto;
}

}  // namespace

bool digitos_validos(std::string_view texto) {
    std::array<int, 14> d{};
    std::size_t n = 0;
    for (char c : texto) {
        if (c >= '0' && c <= '9') {
            // A fifteenth digit is refused before it could be written past the array.
            if (n == d.size()) return false;
            d[n++] = c - '0';
        } else if (c != '.' && c != '/' && c != '-') {
            return false;
        }
    }
    if (n != d.size()) return false;
    bool iguais = true;
    for (int v : d) iguais = iguais && v == d[0];
    if (iguais) return false;
    return digito(d, PESOS_1) == d[12] && digito(d, PESOS_2) == d[13];
}

std::string digitos(std::string_view texto) {
    std::string d;
    for (char c : texto) {
        if (c >= '0' && c <= '9')
            d += c;
        else if (c != '.' && c != '/' && c != '-')
            return {};
    }
    return d.size() == 14 ? d : std::string();
}

std::string formatado(std::string_view d) {
    // Text already punctuated fails this test and comes back as it is, so the fixed cuts below see
    // 14 plain digits.
    if (d.size() != 14 || d.find_first_not_of("0123456789") != std::string_view::npos)
        return std::string(d);
    const std::string s(d);
    return s.substr(0, 2) + "." + s.substr(2, 3) + "." + s.substr(5, 3) + "/" + s.substr(8, 4) +
           "-" + s.substr(12, 2);
}

}  // namespace velmora::cnpj
