/*
 * Lists every contribution read from the input as a sheet row, and turns such a table back into
 * contributions. Writing groups the rows by record and puts printed totals last, marking them with
 * TOTAL_IMPRESSO in the service column; reading recognises totals by that same mark. The two
 * directions share the column titles and their order. What writing blanks or cuts, such as a
 * synthetic CNPJ or a long text, comes back blank or cut.
 */
#include "resultado/origem.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "base/texto.h"

namespace velmora::origem {

namespace {

const char* const FORMATO_VALOR = "#,##0.00";

// Indexes the cells written and the positions looked up in `contribuicoes_de`, so it must keep the
// order of `colunas_origem`. N_COLUNAS stays last, as it gives the row's width.
enum coluna : std::size_t { EMPRESA, CNPJ, SERVICO, PAGINA, LINHA, TEXTO, VALOR, N_COLUNAS };

using chave = std::tuple<bool, std::string, std::string, std::string>;

// The order of the rows: records before printed totals; within each, keys in order of their
// first contribution, which is the order the extractor made its records and totals in; within
// a key, the order read.
std::vector<std::size_t> ordem_das_linhas(const std::vector<contribuicao>& cs) {
    mapa_ordenado<chave, std::vector<std::size_t>> grupos;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const auto& c = cs[i];
        // The flag is part of the key, so a total never joins the payments of its supplier.
        // Reading A, total of A, B, A gives the order 0, 3, 2, 1.
        grupos[{c.total_impresso, c.cnpj, c.empresa, c.servico}].push_back(i);
    }
    std::vector<std::size_t> ordem;
    ordem.reserve(cs.size());
    for (const bool totais : {false, true})
        for (const auto& [k, indices] : grupos)
            if (std::get<0>(k) == totais) ordem.insert(ordem.end(), indices.begin(), indices.end());
    return ordem;
}

}  // namespace

const std::vector<std::string>& colunas_origem() {
    static const std::vector<std::string> c{"EMPRESA", "CNPJ",  "SERVIÇO", "PÁGINA",
                                            "LINHA",   "TEXTO", "VALOR"};
    return c;
}

xlsx::aba aba_origem(std::vector<contribuicao> contribuicoes,
                     const std::set<std::string>& empresas_sem_cnpj) {
    xlsx::aba a;
    a.nome = ABA_ORIGEM;
    a.celulas.reserve(contribuicoes.size() + 1);
    std::vector<celula> cabecalho;
    for (const auto& c : colunas_origem()) cabecalho.emplace_back(c);
    a.celulas.push_back(std::move(cabecalho));

    // The order is complete before the first pass, and each index occurs once in it, so the texts
    // can be moved out without disturbing a key or being read again.
    for (const std::size_t i : ordem_das_linhas(contribuicoes)) {
        contribuicao& c = contribuicoes[i];
        std::vector<celula> linha(N_COLUNAS);
        linha[EMPRESA] = std::move(c.empresa);
        // Suppliers printed without a tax id carry a synthetic CNPJ; it shows as empty.
        linha[CNPJ] = empresas_sem_cnpj.count(c.cnpj) ? std::string() : std::move(c.cnpj);
        linha[SERVICO] = c.total_impresso ? TOTAL_IMPRESSO : std::move(c.servico);
        if (c.pagina) linha[PAGINA] = static_cast<std::int64_t>(*c.pagina);
        linha[LINHA] = static_cast<std::int64_t>(c.linha);
        linha[TEXTO] = texto::tamanho(c.texto) > CORTE_TEXTO ? texto::cortar(c.texto, CORTE_TEXTO)
                                                             : std::move(c.texto);
        linha[VALOR] = c.valor;
        // The row is not pushed yet, so the current size is its index; after the push this would
        // format the row below.
        a.formato_de(a.celulas.size(), VALOR).numero = FORMATO_VALOR;
        a.celulas.push_back(std::move(linha));
    }
    xlsx::ajustar_larguras(a);
    // The cap follows the automatic fit, which would otherwise set the width of the long text
    // column again.
    a.larguras[TEXTO] = std::min(a.larguras[TEXTO], LARGURA_MAXIMA_TEXTO);
    xlsx::preparar_impressao(a);
    return a;
}

std::vector<contribuicao> contribuicoes_de(const tabela& t) {
    std::vector<std::optional<std::size_t>> c;
    // Columns are found by title, so their order in the table read does not matter, and a missing
    // one reads as empty cells.
    for (const auto& nome : colunas_origem()) c.push_back(t.coluna(nome));
    std::vector<contribuicao> r;
    r.reserve(t.n_linhas());
    for (const auto& l : t.linhas) {
        const auto em = [&](coluna k) -> const celula& {
            // Static because the lambda returns a reference, which must outlive the call.
            static const celula FALTANTE;
            return c[k] && *c[k] < l.size() ? l[*c[k]] : FALTANTE;
        };
        const auto valor = numero(em(VALOR));
        // A row without a numeric value is dropped, as it has no amount to contribute.
        if (!valor) continue;
        contribuicao x;
        x.empresa = vazia(em(EMPRESA)) ? std::string() : texto_de(em(EMPRESA));
        x.cnpj = vazia(em(CNPJ)) ? std::string() : texto_de(em(CNPJ));
        const std::string servico = vazia(em(SERVICO)) ? std::string() : texto_de(em(SERVICO));
        x.total_impresso = servico == TOTAL_IMPRESSO;
        if (!x.total_impresso) x.servico = servico;
        if (const auto p = numero(em(PAGINA)); p && *p >= 1)
            x.pagina = static_cast<std::size_t>(*p);
        if (const auto n = numero(em(LINHA)); n && *n >= 0) x.linha = static_cast<std::size_t>(*n);
        x.texto = vazia(em(TEXTO)) ? std::string() : texto_de(em(TEXTO));
        x.valor = *valor;
        r.push_back(std::move(x));
    }
    return r;
}

}  // namespace velmora::origem
