// Layout detection on a line list cut from arbitrary bytes at '\n': a layout of the table
// or the detection error, decided by the first 50 lines alone.

#include <algorithm>

#include "apoio_fuzz.h"
#include "base/erro.h"
#include "extracao/pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    auto linhas = fuzz::linhas(dados, tamanho);
    try {
        const int tipo = pipeline::detectar_tipo_pdf(linhas);
        const auto tabela = pipeline::leiautes();
        fuzz::exigir(std::any_of(tabela.begin(), tabela.end(),
                                 [tipo](const pipeline::leiaute& l) { return l.tipo == tipo; }),
                     "tipo detectado está na tabela de leiautes");
        if (linhas.size() > 50) {
            linhas.resize(50);
            fuzz::exigir(pipeline::detectar_tipo_pdf(linhas) == tipo,
                         "as linhas depois da 50ª não mudam a detecção");
        }
    } catch (const erro& e) {
        fuzz::exigir(std::string_view(e.what()) == pipeline::ERRO_DETECCAO,
                     "a detecção só falha com o erro de detecção");
    }
    return 0;
}
