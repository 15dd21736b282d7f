// fuzzy [ENTRADA]: matches a supplier workbook against "entrada/percentuais.xlsx".

#include <cstdio>
#include <string_view>

#include "comum.h"
#include "execucao/execucao_fuzzy.h"

namespace {

constexpr const char* AJUDA =
    "Uso: fuzzy [ENTRADA]\n"
    "\n"
    "Compara os serviços da planilha de fornecedores ENTRADA (por padrão\n"
    "resultados/fornecedores.xlsx) com \"entrada/percentuais.xlsx\", grava\n"
    "\"resultados/{nome}_fuzzy.xlsx\" e mostra um resumo.\n"
    "\n"
    "Opções:\n"
    "  -h, --help  mostra esta ajuda\n"
    "  --version   mostra a versão e onde estão as licenças\n"
    "  --          o que vem depois é a ENTRADA, mesmo que comece por '-'\n";

}  // namespace

int main(int argc, char** argv) {
    const velmora::apps::entrada_utf8 entrada(argc, argv);
    // Index of ENTRADA: 1 normally, 2 after "--". When it equals argc, no ENTRADA was given.
    int i = 1;
    if (i < argc) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(AJUDA, stdout);
            return 0;
        }
        if (a == "--version") return velmora::apps::mostrar_versao();
        if (a == "--") {
            // With "fuzzy -- -a.xlsx", i becomes 2 and argc is 3, so one argument remains and the
            // leading '-' is not examined.
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not get here, because of the size test; it is taken as the name of
            // ENTRADA.
            std::fputs("fuzzy: opção desconhecida. Use 'fuzzy --help'.\n", stderr);
            return 2;
        }
    }
    if (argc - i > 1) {
        std::fputs("Uso: fuzzy [ENTRADA]\n", stderr);
        return 2;
    }
    return velmora::apps::executar([&] {
        // Without ENTRADA the call passes nothing, which leaves the choice of the default workbook
        // to execucao_fuzzy. Its result becomes the exit status.
        return i < argc ? velmora::execucao_fuzzy::main(argv[i]) : velmora::execucao_fuzzy::main();
    });
}
