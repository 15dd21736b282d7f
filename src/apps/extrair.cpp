// extrair: runs the document pipeline on "files/PAGAMENTOS 2021.pdf" with full diagnostics.

#include <cstdio>
#include <string_view>

#include "comum.h"
#include "extracao/pipeline.h"

namespace {

// The file names here are plain text, not taken from the pipeline, so a path renamed there has to
// be changed here by hand.
constexpr const char* AJUDA =
    "Uso: extrair\n"
    "\n"
    "Extrai \"files/PAGAMENTOS 2021.pdf\" com todos os diagnósticos: as palavras lidas pelos\n"
    "dois leitores de PDF (dump_bruto_layout.txt, dump_bruto_mupdf.txt), o rastro de cada\n"
    "linha (debug_tipo*.txt) e a planilha de fornecedores \"resultados/PAGAMENTOS 2021.xlsx\"\n"
    "(abas \"Fornecedores\" e \"Origem\").\n"
    "\n"
    "Opções:\n"
    "  -h, --help  mostra esta ajuda (sem extrair nada)\n"
    "  --version   mostra a versão e onde estão as licenças\n";

}  // namespace

int main(int argc, char** argv) {
    const velmora::apps::entrada_utf8 entrada(argc, argv);
    // The options count just as the sole argument. Any other command line goes on to the
    // extraction, which takes its input from no argument.
    if (argc == 2) {
        const std::string_view a = argv[1];
        if (a == "-h" || a == "--help") {
            std::fputs(AJUDA, stdout);
            return 0;
        }
        if (a == "--version") return velmora::apps::mostrar_versao();
    }
    // executar_extracao hands back nothing used here, so the lambda supplies the 0; an exception
    // becomes a message and status 1.
    return velmora::apps::executar([] {
        velmora::pipeline::executar_extracao();
        return 0;
    });
}
