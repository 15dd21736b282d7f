#include "resultado/resultado.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "base/texto.h"

namespace velmora::resultado {

namespace {

const std::string OBS_SEM_CNPJ = "Empresa sem CNPJ";

bool celula_vazia(const celula& c) {
    if (vazia(c)) return true;
    const auto* s = std::get_if<std::string>(&c);
    return s && s->empty();
}

// Suppliers printed without a tax id carry a synthetic CNPJ through extraction and
// reconciliation; the workbook shows them with an empty CNPJ and, on IRRF, a note.
void tratar_sem_cnpj(tabela& t, const std::set<std::string>& sinteticos, bool anotar) {
    const auto c_cnpj = t.coluna("CNPJ");
    if (!c_cnpj) return;
    const std::size_t c_obs = anotar ? t.garantir_coluna("OBSERVACAO") : 0;
    for (auto& linha : t.linhas) {
        const auto* cnpj = std::get_if<std::string>(&linha[*c_cnpj]);
        if (!cnpj || !sinteticos.count(*cnpj)) continue;
        linha[*c_cnpj] = std::string();
        if (anotar) linha[c_obs] = OBS_SEM_CNPJ;
    }
}

void formatar_coluna(xlsx::aba& a, std::string_view titulo, std::size_t n_linhas,
                     const char* formato) {
    const auto c = a.coluna(titulo);
    if (!c) return;
    for (std::size_t l = 1; l <= n_linhas; ++l)
        if (!celula_vazia(a.em(l, *c))) a.formato_de(l, *c).numero = formato;
}

void preencher_linha(xlsx::aba& a, std::size_t linha, std::uint32_t cor) {
    a.preenchimento_linha[linha] = cor;
}

}  // namespace

void formatar_aba_irrf(xlsx::aba& a, std::size_t n_linhas) {
    formatar_coluna(a, "PERCENTUAL", n_linhas, "0.00%");
    formatar_coluna(a, "VALOR", n_linhas, "#,##0.00");
    formatar_coluna(a, "IRRF", n_linhas, "#,##0.00");
    if (const auto c = a.coluna("SERVICO_CANONICO")) {
        for (std::size_t l = 1; l <= n_linhas; ++l)
            if (celula_vazia(a.em(l, *c))) preencher_linha(a, l, VERMELHO);
    }
    xlsx::ajustar_larguras(a);
}

void formatar_aba_conferencia(xlsx::aba& a, std::size_t n_linhas) {
    for (const char* titulo : {"TOTAL_EXTRAIDO", "TOTAL_PDF", "DIFERENÇA"})
        formatar_coluna(a, titulo, n_linhas, "#,##0.00");
    if (const auto c = a.coluna("STATUS")) {
        for (std::size_t l = 1; l <= n_linhas; ++l) {
            const auto* s = std::get_if<std::string>(&a.em(l, *c));
            if (!s) continue;
            if (*s == "OK")
                preencher_linha(a, l, VERDE);
            else if (*s == "DIVERGENTE")
                preencher_linha(a, l, VERMELHO);
            else if (*s == "SEM TOTAL NO PDF")
                preencher_linha(a, l, AMARELO);
        }
    }
    xlsx::ajustar_larguras(a);
}

std::string salvar_resultado(const std::string& input_path, tabela matched, tabela conferencia,
                             const std::set<std::string>& empresas_sem_cnpj,
                             const std::string& nome_arquivo) {
    if (!empresas_sem_cnpj.empty()) {
        tratar_sem_cnpj(matched, empresas_sem_cnpj, true);
        tratar_sem_cnpj(conferencia, empresas_sem_cnpj, false);
    }
    garantir_pasta(RESULTADOS_PATH);
    const std::string nome =
        nome_arquivo.empty() ? texto::radical(input_path) + "_irrf.xlsx" : nome_arquivo;
    const std::string caminho = RESULTADOS_PATH + "/" + nome;

    // The tables are handed over, not copied: a large report has tens of thousands of cells.
    std::vector<xlsx::aba> abas;
    const std::size_t n_irrf = matched.n_linhas(), n_conf = conferencia.n_linhas();
    abas.push_back(xlsx::aba_de_tabela("IRRF", std::move(matched)));
    formatar_aba_irrf(abas.back(), n_irrf);
    abas.push_back(xlsx::aba_de_tabela("Conferência", std::move(conferencia)));
    formatar_aba_conferencia(abas.back(), n_conf);
    // Written beside the target and moved over it when complete: a failure, or the program
    // closed mid-write, leaves any earlier workbook of that name as it was.
    xlsx::salvar(caminho, abas);
    return caminho;
}

}  // namespace velmora::resultado
