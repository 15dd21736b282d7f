// The legacy .xls reader on arbitrary bytes, and the expense spreadsheet extractor on what it
// reads: a workbook either reads or fails with erro; cells are finite, rows as wide as the
// header, and every amount extracted is finite and rounded to cents.

#include "apoio_fuzz.h"
#include "erro.h"
#include "extrator_excel.h"
#include "leitor_planilha.h"
#include "saida.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    fuzz::pasta_de_trabalho();
    const std::string caminho = fuzz::gravar("entrada.xls", dados, tamanho);
    const saida::silencio silencio;
    try {
        // Headers as the rate table is read (any cell type named by its text) ...
        fuzz::conferir_planilha(leitor_planilha::ler_tabela(caminho));
        // ... and as an expense spreadsheet: text headers, then the records.
        fuzz::conferir_resultado(extrator_excel::extrair_fornecedores(caminho));
    } catch (const erro&) {
    }
    return 0;
}
