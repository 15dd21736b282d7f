/*
 * Reads and writes decimal numbers through to_chars and from_chars, which ignore the locale.
 * Amounts in Brazilian notation are first rewritten with a decimal point and then read by
 * ler_decimal, which copies what it accepts into plain ASCII for from_chars. Rounding to cents and
 * Brazilian output share para_texto_fixo, so a stored amount and its printed form round alike.
 */
#include "base/numeros.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "base/texto.h"

namespace velmora::numeros {

namespace {

std::string para_texto_fixo(double v, int casas) {
    // The largest double has 309 digits before the point; with sign, point and two decimals that
    // is 313 characters. If casas asks for more than fits, to_chars reports an error and the check
    // below throws.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, casas);
    if (r.ec != std::errc{}) throw std::logic_error("to_chars falhou");
    return std::string(buf, r.ptr);
}

}  // namespace

double arredondar2(double v) {
    if (!std::isfinite(v)) return v;
    // to_chars rounds the exact binary value, ties to even; reading the text back gives
    // the double nearest to that multiple of 0.01.
    const std::string t = para_texto_fixo(v, 2);
    // 2.675 is stored slightly below that value and gives 2.67; 0.125 is an exact tie and gives
    // 0.12.
    double r = 0.0;
    std::from_chars(t.data(), t.data() + t.size(), r);
    return r;
}

std::optional<double> ler_decimal(std::string_view s) {
    const std::u32string u = texto::para_u32(texto::aparar(s));
    std::string ascii;
    ascii.reserve(u.size());
    std::size_t i = 0;
    bool negativo = false;
    // The sign is kept apart because from_chars rejects a leading plus.
    if (i < u.size() && (u[i] == U'+' || u[i] == U'-')) negativo = u[i++] == U'-';
    auto digito = [&](char32_t c) -> int {
        if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
        if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER)
            return u_charDigitValue(static_cast<UChar32>(c));
        return -1;
    };
    std::size_t digitos = 0;
    auto copiar_digitos = [&] {
        std::size_t n = 0;
        while (i < u.size() && digito(u[i]) >= 0) {
            ascii.push_back(static_cast<char>('0' + digito(u[i++])));
            ++n;
        }
        return n;
    };
    digitos += copiar_digitos();
    if (i < u.size() && u[i] == U'.') {
        ascii.push_back('.');
        ++i;
        digitos += copiar_digitos();
    }
    // Refuses an empty text, a lone sign or point, and words such as inf or nan.
    if (digitos == 0) return std::nullopt;
    if (i < u.size() && (u[i] == U'e' || u[i] == U'E')) {
        ascii.push_back('e');
        ++i;
        if (i < u.size() && (u[i] == U'+' || u[i] == U'-'))
            ascii.push_back(static_cast<char>(u[i++]));
        if (copiar_digitos() == 0) return std::nullopt;
    }
    // Anything left over, such as a second point or an inner space, makes the text no number.
    if (i != u.size()) return std::nullopt;
    double r = 0.0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), r);
    // A number that a double cannot hold (1e400, or one that underflows) is no amount
    // anyone means: it reads as no number rather than as infinity or zero.
    if (res.ec != std::errc{} || res.ptr != ascii.data() + ascii.size()) return std::nullopt;
    return negativo ? -r : r;
}

std::optional<double> ler_valor_br(std::string_view s) {
    std::string t;
    t.reserve(s.size());
    for (char c : s) {
        // A point counts as a thousands mark wherever it stands: "1.5" reads as 15, while "1,2,3"
        // becomes "1.2.3" and is refused.
        if (c == '.') continue;
        t.push_back(c == ',' ? '.' : c);
    }
    return ler_decimal(t);
}

double valor_br(std::string_view s) {
    auto v = ler_valor_br(s);
    if (!v) throw std::logic_error("valor aceito pelo padrão não converte: " + std::string(s));
    return *v;
}

std::string curto(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];
    // With no precision given, to_chars writes the shortest text that reads back as v; 1500 comes
    // out without a point, hence the ".0" added below.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc{}) throw std::logic_error("to_chars falhou");
    std::string t(buf, r.ptr);
    if (t.find('.') == std::string::npos) t += ".0";
    return t;
}

std::string fixo(double v, int casas) {
    if (!std::isfinite(v)) return curto(v);
    return para_texto_fixo(v, casas);
}

std::string formatar_br(double v) {
    if (!std::isfinite(v)) return curto(v);
    std::string t = para_texto_fixo(v, 2);
    std::string sinal;
    if (!t.empty() && t[0] == '-') {
        sinal = "-";
        t.erase(0, 1);
    }
    const std::size_t ponto = t.find('.');
    const std::string inteiro = t.substr(0, ponto);
    const std::string decimais = t.substr(ponto + 1);
    std::string agrupado;
    const std::size_t n = inteiro.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Looks at how many digits are still to come: 1234567 has n = 7, so points go before k = 1
        // and k = 4, giving 1.234.567. The test k > 0 keeps 123 from starting with a point, and
        // the sign was removed earlier so that it is not counted as a digit.
        if (k > 0 && (n - k) % 3 == 0) agrupado.push_back('.');
        agrupado.push_back(inteiro[k]);
    }
    return sinal + agrupado + "," + decimais;
}

}  // namespace velmora::numeros
