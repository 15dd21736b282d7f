// The payment-movements extractor on a line list cut from arbitrary bytes at '\n'. Line
// content never fails, except an amount too large for a double (erro); every record amount
// is finite and rounded to cents and is what the contributions traced to its lines sum to.
// The trace is written too (to /dev/null), so its cuts and paddings run on every input.

#include "apoio_fuzz.h"
#include "base/erro.h"
#include "base/saida.h"
#include "extracao/extrator_tipo2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    const auto linhas = fuzz::linhas(dados, tamanho);
    const saida::silencio silencio;
    try {
        fuzz::conferir_resultado(extrator_tipo2::extrair_fornecedores(linhas, true, "/dev/null"));
    } catch (const erro&) {
    }
    return 0;
}
