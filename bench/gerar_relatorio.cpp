// gerar_relatorio: writes a large synthetic report for the benchmarks.
//
//   gerar_relatorio --tipo 2 --paginas 1000 SAIDA.pdf
//   gerar_relatorio --tipo 2 --paginas 20 --digitalizado SAIDA.pdf
//
// With --digitalizado the report is written as a scanner gives it: every page an image at
// 300 dpi, no text (the OCR figures).
// The same arguments give the same bytes, so figures taken on different days compare.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "digitalizado.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"

namespace {

constexpr const char* USO =
    "Uso: gerar_relatorio --tipo 1|2 --paginas N [--digitalizado] SAIDA.pdf\n";

// Returns the exit status 2 so that main can report a bad argument and leave in one statement.
int uso(const std::string& motivo) {
    std::fprintf(stderr, "gerar_relatorio: %s\n%s", motivo.c_str(), USO);
    return 2;
}

// True only when the whole string is a number that fits an int: "12a" stops before the end, and ""
// or an overflow sets an error. "-5" does parse, and is left for the range checks in main.
bool inteiro(const char* s, int& v) {
    const char* fim = s + std::strlen(s);
    const auto r = std::from_chars(s, fim, v);
    return r.ec == std::errc() && r.ptr == fim;
}

}  // namespace

int main(int argc, char** argv) {
    // Zero stands for "not given" in both, and the checks after the loop refuse it.
    int tipo = 0, paginas = 0;
    bool digitalizado = false;
    std::string saida;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given as the last argument has no value to take, so it fails this test and
        // ends up refused as unexpected.
        if ((a == "--tipo" || a == "--paginas") && i + 1 < argc) {
            // The conditional yields a reference to one of the two variables, which inteiro fills.
            // The ++i consumes the value, so the loop does not see it as an argument of its own.
            if (!inteiro(argv[++i], a == "--tipo" ? tipo : paginas))
                return uso("número inválido depois de " + a);
        } else if (a == "--digitalizado") {
            digitalizado = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(USO, stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && saida.empty()) {
            saida = a;
        } else {
            // A second output path also lands here, because the branch above accepts one only
            // while saida is empty.
            return uso("argumento inesperado: " + a);
        }
    }
    if (tipo != 1 && tipo != 2) return uso("informe --tipo 1 ou --tipo 2");
    if (paginas < 1) return uso("informe --paginas com um número positivo");
    if (saida.empty()) return uso("informe o arquivo de saída");
    try {
        // A bare file name has an empty parent path, for which there is no folder to create.
        if (const auto pasta = std::filesystem::path(saida).parent_path(); !pasta.empty())
            std::filesystem::create_directories(pasta);
        std::size_t registros = 0;
        // A scanned report is made from a text one, written first beside the output: "r.pdf" goes
        // through "r.pdf.texto.pdf", which is removed once the page images are written.
        const std::string texto = digitalizado ? saida + ".texto.pdf" : saida;
        if (tipo == 2) {
            velmora::sintetico::opcoes_tipo2 o;
            o.paginas = paginas;
            // The record count comes from the generator, so the summary line gives the same number
            // with or without --digitalizado.
            registros = velmora::sintetico::gravar_relatorio_tipo2(texto, o).registros.size();
        } else {
            velmora::sintetico::opcoes_tipo1 o;
            o.paginas = paginas;
            registros = velmora::sintetico::gravar_relatorio_tipo1(texto, o).registros.size();
        }
        if (digitalizado) {
            velmora::sintetico::digitalizar(texto, saida, 300.0);
            std::filesystem::remove(texto);
        }
        const std::string resumo = saida + ": tipo " + std::to_string(tipo) + ", " +
                                   std::to_string(paginas) + " páginas, " +
                                   std::to_string(registros) + " registros\n";
        std::fputs(resumo.c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        // Failures while writing give status 1, apart from the 2 of a wrong command line.
        std::fprintf(stderr, "gerar_relatorio: %s\n", e.what());
        return 1;
    }
}
