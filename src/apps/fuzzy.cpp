// fuzzy [ENTRADA]: matches a supplier workbook against "entrada/percentuais.xlsx".

#include "comum.h"
#include "correspondencia/fuzzy.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("Uso: fuzzy [ENTRADA]\n", stderr);
        return 2;
    }
    return velmora::apps::executar([&] {
        return argc == 2 ? velmora::fuzzy::main(argv[1]) : velmora::fuzzy::main();
    });
}
