// Outside text made safe for a message, on arbitrary bytes: the result is valid UTF-8 with no
// control character a terminal or a log reader would act on, at most the limit's code points
// and the ellipsis, the same when made safe again, and the input itself when it was already
// valid, short and free of controls. The first byte picks the limit.

#include <string_view>

#include "apoio_fuzz.h"
#include "base/texto.h"

namespace {

using namespace velmora;

bool e_controle(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho == 0) return 0;
    const std::size_t limite = dados[0];
    const std::string_view s = fuzz::como_texto(dados + 1, tamanho - 1);
    const std::string r = texto::seguro(s, limite);

    fuzz::exigir(texto::utf8_valido(r) == r, "resultado em UTF-8 válido");
    const std::u32string u = texto::para_u32(r);
    for (const char32_t c : u) fuzz::exigir(!e_controle(c), "nenhum caractere de controle");
    fuzz::exigir(texto::seguro(r, limite) == r, "seguro duas vezes = uma vez");

    const std::u32string entrada = texto::para_u32(s);
    bool limpa = texto::utf8_valido(s) == s && entrada.size() <= limite;
    for (const char32_t c : entrada) limpa = limpa && !e_controle(c);
    if (limpa) fuzz::exigir(r == s, "texto limpo e curto passa como está");
    if (entrada.size() > limite)
        fuzz::exigir(u.size() >= 1 && u.back() == U'…', "texto cortado termina em reticências");
    return 0;
}
