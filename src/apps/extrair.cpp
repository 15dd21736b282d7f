// extrair: runs the document pipeline on "files/PAGAMENTOS 2021.pdf" with full diagnostics.

#include "comum.h"
#include "extracao/pipeline.h"

int main() {
    velmora::sistema::preparar_console();
    return velmora::apps::executar([] {
        velmora::pipeline::executar_extracao();
        return 0;
    });
}
