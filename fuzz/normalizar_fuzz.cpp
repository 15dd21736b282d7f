// Service text normalisation and the matching score on two texts made of arbitrary bytes
// (cut at the first NUL). Normalising twice gives what normalising once gave, a comparison
// form has single blanks between words and none at its ends, and the score of two forms is
// a number from 0 to 100, the same in both directions, 100 for a form against itself, and
// the same double whether or not the cut-off path of the matching scan computes it.

#include <string_view>

#include "apoio_fuzz.h"
#include "base/texto.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/pontuacao.h"

namespace {

using namespace velmora;

void conferir_forma(const std::string& forma) {
    fuzz::exigir(fuzzy::normalizar(forma) == forma, "normalizar duas vezes = uma vez");
    fuzz::exigir(texto::utf8_valido(forma) == forma, "forma de comparação em UTF-8 válido");
    const std::u32string u = texto::para_u32(forma);
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (!texto::e_espaco(u[i])) continue;
        fuzz::exigir(u[i] == U' ', "só o espaço comum separa palavras");
        fuzz::exigir(i > 0 && i + 1 < u.size() && u[i + 1] != U' ',
                     "um único espaço entre palavras, nenhum nas pontas");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view bruto = fuzz::como_texto(dados, tamanho);
    const auto corte = bruto.find('\0');
    const std::string_view a = bruto.substr(0, corte);
    const std::string_view b =
        corte == std::string_view::npos ? std::string_view{} : bruto.substr(corte + 1);

    const std::string na = fuzzy::normalizar(a);
    const std::string nb = fuzzy::normalizar(b);
    conferir_forma(na);
    conferir_forma(nb);

    const double ab = fuzzy::_scorer(na, nb);
    fuzz::exigir(ab >= 0.0 && ab <= 100.0, "pontuação entre 0 e 100");
    fuzz::exigir(fuzzy::_scorer(nb, na) == ab, "pontuação simétrica");
    if (!na.empty())
        fuzz::exigir(fuzzy::_scorer(na, na) == 100.0, "uma forma contra si mesma: 100");

    // The scan hands the best score so far as a floor; the value it gets back must be the
    // full formula's, and nothing only when the full score does not beat the floor.
    const auto ta = pontuacao::preparar(na);
    const auto tb = pontuacao::preparar(nb);
    const double piso = tamanho > 0 ? dados[0] * (100.0 / 255.0) : 0.0;
    for (const double p : {0.0, piso, ab}) {
        const auto m = pontuacao::media_acima_de(ta, tb, p);
        if (ab > p)
            fuzz::exigir(m && *m == ab, "corte: mesma pontuação que a fórmula completa");
        else
            fuzz::exigir(!m, "corte: nada quando a pontuação não passa do piso");
    }
    return 0;
}
