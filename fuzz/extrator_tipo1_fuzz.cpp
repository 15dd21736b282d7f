// The positional report's extractor on a line list cut from arbitrary bytes at '\n'. Line
// content never fails, except an amount too large for a double (erro); every record amount
// is finite and rounded to cents and is what the contributions traced to its lines sum to;
// every amount read is accounted for.
// The trace is written too (to /dev/null), so its cuts and paddings run on every input.

#include "apoio_fuzz.h"
#include "base/erro.h"
#include "base/saida.h"
#include "extracao/acumulacao_interno.h"
#include "extracao/extrator_tipo1.h"
#include "extracao/extrator_tipo1_interno.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    const auto linhas = fuzz::linhas(dados, tamanho);
    const saida::silencio silencio;
    try {
        const auto r = extrator_tipo1::extrair_fornecedores(linhas, true, "/dev/null");
        fuzz::conferir_resultado(r);
        // Nothing read is left out: each payment line's amount and each supplier's total
        // goes exactly once to a record or total, or out of the calculation.
        fuzz::exigir(acumulacao::balanco(linhas, r, 1).empty(), "balanço das linhas");
        for (const auto& l : linhas)
            if (const auto d = extrator_tipo1::_extrair_descricao(l))
                fuzz::exigir(!d->empty(), "descrição nunca vazia");
    } catch (const erro&) {
    }
    return 0;
}
