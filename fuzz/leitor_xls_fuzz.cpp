// The legacy .xls reader on arbitrary bytes, and the expense spreadsheet extractor on what it
// reads: a workbook either reads or fails with erro; cells are finite, rows as wide as the
// header, and every amount extracted is finite and rounded to cents.

#include "apoio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    fuzz::pasta_de_trabalho();
    const std::string caminho = fuzz::gravar("entrada.xls", dados, tamanho);
    fuzz::ler_como_planilha(caminho);
    return 0;
}
