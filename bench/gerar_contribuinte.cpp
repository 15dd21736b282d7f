// gerar_contribuinte: writes a paying body's workbook (entrada/contribuinte.xlsx) for the
// EFD-Reinf benchmark, a municipality's executive of a fictitious CNPJ.

#include <cstdio>
#include <exception>

#include "reinf/contribuinte.h"

int main() {
    try {
        velmora::contribuinte::gravar(velmora::contribuinte::de_textos(
            "98.765.432/0001-98", "103-1", "98.765.432/0002-79", "produção restrita", {},
            "PREFEITURA MUNICIPAL DE TESTE"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
