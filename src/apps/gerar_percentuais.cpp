// gerar_percentuais: writes the built-in rate table to "entrada/percentuais.xlsx".

#include "correspondencia/gerar_percentuais.h"

#include <cstdio>
#include <string_view>

#include "comum.h"

namespace {

// The 165 is typed by hand, so it has to follow any change in the number of services in the table.
constexpr const char* AJUDA =
    "Uso: gerar_percentuais\n"
    "\n"
    "Grava a tabela de percentuais embutida (165 serviços canônicos) em\n"
    "\"entrada/percentuais.xlsx\", substituindo o arquivo que houver, e mostra um resumo\n"
    "por código DARF. Alíquotas editadas nesse arquivo se perdem.\n"
    "\n"
    "Opções:\n"
    "  -h, --help  mostra esta ajuda (sem gravar nada)\n"
    "  --version   mostra a versão e onde estão as licenças\n";

}  // namespace

int main(int argc, char** argv) {
    const velmora::apps::entrada_utf8 entrada(argc, argv);
    if (argc > 1) {
        const std::string_view a = argv[1];
        // Help is given just when it is the sole argument: "gerar_percentuais --help x" has argc 3
        // and ends with status 2, writing nothing.
        if (argc == 2 && (a == "-h" || a == "--help")) {
            std::fputs(AJUDA, stdout);
            return 0;
        }
        if (argc == 2 && a == "--version") return velmora::apps::mostrar_versao();
        // Anything else is refused before the table is written over.
        std::fputs("gerar_percentuais: não aceita argumentos. Use 'gerar_percentuais --help'.\n",
                   stderr);
        return 2;
    }
    // Reached with no arguments at all, since every path through the block above returns. That
    // matters because this call replaces the workbook, including rates edited in it.
    return velmora::apps::executar([] {
        velmora::gerar_percentuais::main();
        return 0;
    });
}
