// gerar_amostras: writes the bundled samples "PAGAMENTOS 2021.pdf" (payment movements),
// "PAGAMENTOS 2021 DIGITALIZADO.pdf" (the same report as a scanner gives it: page images,
// slightly turned, blurred and speckled), "FORNECEDORES 2021.pdf" (positional supplier
// report) and "DESPESAS 2021.xlsx" (expense spreadsheet) into the folder given as the only
// argument (default "samples").

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "digitalizado.h"
#include "planilha_despesas.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"

namespace {

void resumir(const std::string& caminho, int paginas, const velmora::resultado_extracao& r) {
    const std::string resumo = caminho + ": " + std::to_string(paginas) + " páginas, " +
                               std::to_string(r.registros.size()) + " registros\n";
    std::fputs(resumo.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::filesystem::path pasta = argc > 1 ? argv[1] : "samples";
        std::filesystem::create_directories(pasta);

        const std::string pagamentos = (pasta / "PAGAMENTOS 2021.pdf").string();
        velmora::sintetico::opcoes_tipo2 tipo2;
        tipo2.paginas = 4;
        resumir(pagamentos, tipo2.paginas,
                velmora::sintetico::gravar_relatorio_tipo2(pagamentos, tipo2));

        const std::string digitalizado = (pasta / "PAGAMENTOS 2021 DIGITALIZADO.pdf").string();
        velmora::sintetico::degradacao scanner;
        scanner.graus = 0.4;
        scanner.desfoque = 0.6;
        scanner.ruido = 4.0;
        velmora::sintetico::digitalizar(pagamentos, digitalizado, 300.0, scanner);
        std::fputs((digitalizado + ": páginas digitalizadas de " + pagamentos + "\n").c_str(),
                   stdout);

        const std::string fornecedores = (pasta / "FORNECEDORES 2021.pdf").string();
        velmora::sintetico::opcoes_tipo1 tipo1;
        tipo1.paginas = 3;
        resumir(fornecedores, tipo1.paginas,
                velmora::sintetico::gravar_relatorio_tipo1(fornecedores, tipo1));

        const std::string despesas = (pasta / "DESPESAS 2021.xlsx").string();
        velmora::sintetico::gravar_despesas(despesas);
        std::fputs((despesas + ": planilha de despesas\n").c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
