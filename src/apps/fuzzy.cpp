// fuzzy [ENTRADA]: matches a supplier workbook against "entrada/percentuais.xlsx".

#include "comum.h"
#include "execucao/execucao_fuzzy.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("Uso: fuzzy [ENTRADA]\n", stderr);
        return 2;
    }
    return velmora::apps::executar([&] {
        return argc == 2 ? velmora::execucao_fuzzy::main(argv[1]) : velmora::execucao_fuzzy::main();
    });
}
