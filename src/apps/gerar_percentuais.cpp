// gerar_percentuais: writes the built-in rate table to "entrada/percentuais.xlsx".

#include "correspondencia/gerar_percentuais.h"

#include "comum.h"

int main() {
    return velmora::apps::executar([] {
        velmora::gerar_percentuais::main();
        return 0;
    });
}
