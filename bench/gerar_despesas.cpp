// gerar_despesas LINHAS SAIDA.xlsx: a large expense spreadsheet, every row a record of its
// own (a supplier per six rows, six services each), to measure a run's memory on it.
// Deterministic.

#include <cstdio>
#include <string>

#include "base/modelo.h"
#include "planilhas/xlsx_escrita.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Uso: gerar_despesas LINHAS SAIDA.xlsx\n", stderr);
        return 2;
    }
    using namespace velmora;
    const int linhas = std::stoi(argv[1]);
    const char* const naturezas[] = {
        "3.3.90.39 - Limpeza e conservação",      "339030 – Material de consumo",
        "3.3.90.39 - Locação de veículos",        "3.3.90.39 - Serviços de vigilância",
        "3.3.90.39 - Manutenção de equipamentos", "3.3.90.36 - Serviços de consultoria"};
    tabela t;
    t.colunas = {"Credor", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)"};
    t.linhas.reserve(static_cast<std::size_t>(linhas));
    for (int i = 0; i < linhas; ++i) {
        const int f = i / 6;
        char cnpj[32];
        std::snprintf(cnpj, sizeof cnpj, "%02d.%03d.%03d/0001-%02d", f % 100, (f / 100) % 1000,
                      f % 997, f % 97);
        t.linhas.push_back({"FORNECEDOR " + std::to_string(f) + " LTDA", std::string(cnpj),
                            std::string(naturezas[i % 6]), 100.0 + (i % 1000) * 1.37});
    }
    xlsx::salvar(argv[2], {xlsx::aba_de_tabela("Despesas", t)});
    return 0;
}
