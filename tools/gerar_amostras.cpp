// gerar_amostras: writes the bundled sample report "PAGAMENTOS 2021.pdf" into the folder
// given as the only argument (default "samples").

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "relatorio_tipo2.h"

int main(int argc, char** argv) {
    try {
        const std::filesystem::path pasta = argc > 1 ? argv[1] : "samples";
        std::filesystem::create_directories(pasta);
        const std::string caminho = (pasta / "PAGAMENTOS 2021.pdf").string();
        velmora::sintetico::opcoes_tipo2 opcoes;
        opcoes.paginas = 4;
        const auto esperado = velmora::sintetico::gravar_relatorio_tipo2(caminho, opcoes);
        const std::string resumo = caminho + ": " + std::to_string(opcoes.paginas) +
                                   " páginas, " + std::to_string(esperado.registros.size()) +
                                   " registros\n";
        std::fputs(resumo.c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
