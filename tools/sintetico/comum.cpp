/*
 * Formats numbers as Brazilian documents show them: money with grouped thousands, and CNPJ and CPF
 * numbers completed with computed check digits. Both document functions pad a root with zeros,
 * append two digits and cut the result at fixed positions.
 */
#include "comum.h"

#include <vector>

namespace velmora::sintetico {

namespace {

std::string com_digitos_verificadores(std::string base, const std::vector<int>& pesos1,
                                      const std::vector<int>& pesos2) {
    // The second pass includes the digit the first appended, hence its longer weights. For cpf(1),
    // 1 × 2 leaves 2, giving 9; then 1 × 3 + 9 × 2 = 21 leaves 10, giving 1: 000.000.001-91.
    for (const auto* pesos : {&pesos1, &pesos2}) {
        int soma = 0;
        for (std::size_t i = 0; i < pesos->size(); ++i) soma += (base[i] - '0') * (*pesos)[i];
        const int r = soma % 11;
        base += static_cast<char>('0' + (r < 2 ? 0 : 11 - r));
    }
    return base;
}

}  // namespace

std::string zeros(long long v, int largura) {
    std::string s = std::to_string(v);
    // Longer numbers are kept whole, not cut.
    if (static_cast<int>(s.size()) < largura)
        s.insert(0, static_cast<std::size_t>(largura) - s.size(), '0');
    return s;
}

std::string valor_texto(long long centavos) {
    const bool negativo = centavos < 0;
    const long long a = negativo ? -centavos : centavos;
    const std::string reais = std::to_string(a / 100);
    std::string agrupado;
    for (std::size_t k = 0; k < reais.size(); ++k) {
        // A dot goes wherever a multiple of three digits remains: 123456789 gives 1.234.567,89.
        if (k > 0 && (reais.size() - k) % 3 == 0) agrupado += '.';
        agrupado += reais[k];
    }
    return (negativo ? "-" : "") + agrupado + "," + zeros(a % 100, 2);
}

// raiz must fit in 8 digits, or the fixed cuts shift.
std::string cnpj(long long raiz) {
    const std::string d =
        com_digitos_verificadores(zeros(raiz, 8) + "0001", {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2},
                                  {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
           "-" + d.substr(12, 2);
}

std::string cpf(long long raiz) {
    const std::string d = com_digitos_verificadores(zeros(raiz, 9), {10, 9, 8, 7, 6, 5, 4, 3, 2},
                                                    {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

}  // namespace velmora::sintetico
