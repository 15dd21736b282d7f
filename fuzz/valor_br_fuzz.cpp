// Amount texts in Brazilian notation. Any text converts to a finite double or to nothing;
// every amount that the extractors' amount pattern finds converts, and one of up to 13
// integer digits is already rounded to cents and prints back (numeros::formatar_br) as the
// same amount; an amount built from the bytes reads as exactly its cents divided by 100.

#include <string>

#include "apoio_fuzz.h"
#include "base/numeros.h"
#include "base/re.h"

namespace {

using namespace velmora;

// The amount pattern of extrator_tipo1 and extrator_tipo2: "1.234,56", "-10,00", "12345,67".
const re::padrao RE_VALOR(R"((-?(?:\d{1,3}(?:\.\d{3})+|\d+),\d{2})\b)");

// Up to this many integer digits, cents fit a double's 53 bits exactly (2^53 cents is about
// 9 × 10^13 reais), so every amount reads and prints back unchanged.
constexpr std::size_t DIGITOS_EXATOS = 13;
// Past this many digits a number leaves a double's range and reads as nothing.
constexpr std::size_t DIGITOS_ALCANCE = 308;

std::size_t digitos_inteiros(std::string_view valor) {
    std::size_t n = 0;
    for (const auto& c : valor.substr(0, valor.find(',')))
        if (c != '-' && c != '.' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// "-001.234,50" as formatar_br writes its value: "-1.234,50".
std::string canonico(std::string_view valor) {
    const bool negativo = valor.starts_with('-');
    std::string inteiro;
    for (const char c : valor.substr(negativo, valor.find(',') - negativo))
        if (c != '.' && !(inteiro.empty() && c == '0')) inteiro += c;
    if (inteiro.empty()) inteiro = "0";
    std::string r = negativo ? "-" : "";
    for (std::size_t k = 0; k < inteiro.size(); ++k) {
        if (k > 0 && (inteiro.size() - k) % 3 == 0) r += '.';
        r += inteiro[k];
    }
    return r + std::string(valor.substr(valor.find(',')));
}

// An amount text of up to 15 digits from the bytes, and its value in cents.
std::pair<std::string, long long> montar(const std::uint8_t* d, std::size_t n) {
    const std::size_t digitos = n == 0 ? 3 : 3 + d[0] % 13;
    long long centavos = 0;
    std::string inteiro;
    for (std::size_t i = 0; i < digitos; ++i) {
        const int v = 1 + i < n ? d[1 + i] % 10 : 0;
        centavos = centavos * 10 + v;
        if (i + 2 < digitos) {
            if (!inteiro.empty() && (digitos - 2 - i) % 3 == 0) inteiro += '.';
            inteiro += static_cast<char>('0' + v);
        }
    }
    // NOTE: "-0,00" reads as -0.0, which prints with its minus; a minus goes on non-zero amounts.
    const bool negativo = n > 0 && (d[0] & 0x80) && centavos != 0;
    const std::string texto = (negativo ? "-" : "") + (inteiro.empty() ? "0" : inteiro) + "," +
                              std::to_string(centavos % 100 / 10) + std::to_string(centavos % 10);
    return {texto, negativo ? -centavos : centavos};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto = fuzz::como_texto(dados, tamanho);
    if (const auto v = numeros::ler_valor_br(texto))
        fuzz::exigir(std::isfinite(*v), "texto qualquer: número finito ou nada");

    for (const auto& m : RE_VALOR.todos(texto)) {
        const std::string_view g = m.grupo(1);
        const auto v = numeros::ler_valor_br(g);
        if (!v) {
            fuzz::exigir(digitos_inteiros(g) > DIGITOS_ALCANCE,
                         "todo valor que o padrão aceita converte");
            continue;
        }
        fuzz::exigir(std::isfinite(*v), "valor aceito: número finito");
        if (digitos_inteiros(g) > DIGITOS_EXATOS) continue;
        fuzz::exigir(numeros::arredondar2(*v) == *v, "valor de duas casas já arredondado");
        const std::string impresso = numeros::formatar_br(*v);
        fuzz::exigir(numeros::ler_valor_br(impresso) == *v,
                     "formatar_br e ler_valor_br: ida e volta");
        if (ascii(g)) fuzz::exigir(impresso == canonico(g), "formatar_br escreve o valor lido");
    }

    const auto [montado, centavos] = montar(dados, tamanho);
    fuzz::exigir(numeros::ler_valor_br(montado) == static_cast<double>(centavos) / 100.0,
                 "valor lido = centavos / 100");
    fuzz::exigir(numeros::formatar_br(static_cast<double>(centavos) / 100.0) == canonico(montado),
                 "centavos / 100 impresso como montado");
    return 0;
}
