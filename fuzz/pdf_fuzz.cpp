// The document pipeline as the processing run calls it, on arbitrary bytes saved as a PDF
// in a scratch working directory: the document reads, its layout is detected and its
// records extracted, or it fails with erro; every record amount is finite and rounded to
// cents. Seeded with small PDFs of both layouts, which the mutations then damage.

#include <optional>

#include "apoio_fuzz.h"
#include "base/erro.h"
#include "base/saida.h"
#include "extracao/pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    fuzz::pasta_de_trabalho();
    const std::string caminho = fuzz::gravar("entrada.pdf", dados, tamanho);
    const saida::silencio silencio;
    try {
        const resultado_tabela r = pipeline::processar_pdf(caminho, false, std::nullopt, false);
        fuzz::conferir_tabela(r.registros);
        for (const auto& [chave, total] : r.totais_pdf)
            fuzz::exigir(std::isfinite(total), "total impresso finito");
    } catch (const erro&) {
    }
    return 0;
}
