// gerar_variantes: writes one report of each layout drawn every way of tools/sintetico's
// variants into the folder given as the only argument (default "variantes"), as
// "tipo{1,2}_{variant}.pdf", for a look at what other PDF producers make of one page.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "variantes.h"

int main(int argc, char** argv) {
    try {
        const std::filesystem::path pasta = argc > 1 ? argv[1] : "variantes";
        std::filesystem::create_directories(pasta);
        // Short pages with the footer higher up, so that US Letter holds them too.
        velmora::sintetico::opcoes_tipo1 o1;
        o1.paginas = 2;
        o1.linhas_por_pagina = 40;
        o1.top_rodape = 760.0;
        velmora::sintetico::opcoes_tipo2 o2;
        o2.paginas = 2;
        o2.linhas_por_pagina = 40;
        o2.top_rodape = 760.0;
        const auto tipo1 = velmora::sintetico::gerar_relatorio_tipo1(o1).paginas;
        const auto tipo2 = velmora::sintetico::gerar_relatorio_tipo2(o2).paginas;
        for (const auto& d : velmora::sintetico::variantes()) {
            for (int tipo : {1, 2}) {
                const std::string caminho =
                    (pasta / ("tipo" + std::to_string(tipo) + "_" + d.nome + ".pdf")).string();
                velmora::sintetico::gravar_variante(caminho, tipo == 1 ? tipo1 : tipo2, d.v);
                std::fputs((caminho + "\n").c_str(), stdout);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
