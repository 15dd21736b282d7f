/*
 * Joins two workbooks on the service text, writes the joined table as a single sheet and prints
 * totals counted from that same table in memory. Both paths are checked before either workbook is
 * read, so a missing one ends the run with status 1 and no output. The workbook is saved before
 * the summary is printed, so the counts appear only once the save has returned.
 */
#include "execucao/execucao_fuzzy.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/caminhos.h"
#include "base/modelo.h"
#include "base/numeros.h"
#include "base/saida.h"
#include "base/texto.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/resultado.h"

namespace velmora::execucao_fuzzy {

namespace {

// The threshold as people write it: "75", not "75.0".
std::string limite_em_texto() {
    // Equality with the truncated value picks out whole thresholds: 75.0 takes the integer branch,
    // while 72.5 would keep its fraction through numeros::curto.
    if (fuzzy::THRESHOLD == std::trunc(fuzzy::THRESHOLD))
        return std::to_string(static_cast<long long>(fuzzy::THRESHOLD));
    return numeros::curto(fuzzy::THRESHOLD);
}

}  // namespace

int main(const std::string& valores_path) {
    namespace fs = std::filesystem;
    const std::string& percentuais_path = gerar_percentuais::PERCENTUAIS_FILE;
    std::error_code ec;
    // With an error_code, a lookup that fails returns false instead of throwing, so an unreachable
    // path is also reported as not found.
    if (!fs::exists(caminhos::de_utf8(valores_path), ec)) {
        saida::imprimir("Arquivo não encontrado: " + texto::seguro(valores_path));
        return 1;
    }
    if (!fs::exists(caminhos::de_utf8(percentuais_path), ec)) {
        saida::imprimir("Lista canônica não encontrada: " + percentuais_path);
        saida::imprimir("  Execute primeiro o gerar_percentuais para criar a lista.");
        return 1;
    }
    const tabela valores = leitor_planilha::ler_tabela(valores_path);
    const tabela percentuais = leitor_planilha::ler_tabela(percentuais_path);
    // The join and the later list of unmatched services must use this same column name.
    const std::string col_servico = valores.coluna(COL_SERVICO) ? COL_SERVICO : "servicos";
    saida::imprimir("Processando " + std::to_string(valores.n_linhas()) + " registros...");

    const tabela casada = fuzzy::fuzzy_join(valores, percentuais, col_servico);

    const std::string saida_xlsx =
        pastas::RESULTADOS + "/" + texto::radical(valores_path) + "_fuzzy.xlsx";
    xlsx::aba irrf = xlsx::aba_de_tabela(resultado::ABA_IRRF, casada);
    resultado::formatar_aba_irrf(irrf, casada.n_linhas());
    // Written beside the target and moved into place when complete, like the result
    // workbook; "resultados" is not created here, so its absence is an error.
    xlsx::salvar(saida_xlsx, {irrf});
    saida::imprimir("Salvo em: " + texto::seguro(saida_xlsx));

    const fuzzy::contagens c = fuzzy::contar(casada);
    saida::imprimir("");
    saida::imprimir("Resumo:");
    saida::imprimir("  Registros com match automático : " + std::to_string(c.casadas()));
    saida::imprimir("  Sem match (threshold < " + limite_em_texto() +
                    ")  : " + std::to_string(c.sem_correspondencia));
    saida::imprimir("  Marcados para revisão          : " + std::to_string(c.revisao));
    saida::imprimir("  IR total calculado             : R$ " + numeros::formatar_br(c.irrf));
    if (c.sem_correspondencia) {
        // The set holds each distinct text once, in sorted order: three unmatched records sharing
        // one service text count as 3 above but 1 here.
        const std::set<std::string> servicos_sem_par =
            fuzzy::servicos_sem_correspondencia(casada, col_servico);
        saida::imprimir("");
        saida::imprimir("Serviços sem match (" + std::to_string(servicos_sem_par.size()) +
                        " únicos):");
        for (const auto& s : servicos_sem_par) saida::imprimir("  - " + texto::seguro(s));
    }
    return 0;
}

}  // namespace velmora::execucao_fuzzy
