#include "resultado/conferencia.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/numeros.h"

namespace velmora::conferencia {

namespace {

const std::vector<std::string> COLUNAS{COL_EMPRESA,   COL_CNPJ,      COL_TOTAL_EXTRAIDO,
                                       COL_TOTAL_PDF, COL_DIFERENCA, COL_STATUS};

struct fornecedor_conferido {
    // NOTE: a supplier printed in the report with no extracted record still gets a row, with
    // nothing extracted: it is exactly the supplier whose lines extraction missed.
    double extraido = 0.0;
    std::optional<double> impresso;
};

const std::string& status(const std::optional<double>& diferenca) {
    if (!diferenca) return STATUS_SEM_TOTAL;
    return std::fabs(*diferenca) <= TOLERANCIA ? STATUS_OK : STATUS_DIVERGENTE;
}

}  // namespace

tabela construir_conferencia(const tabela& df, const totais_map& totais_pdf) {
    // (EMPRESA, CNPJ) -> sums. std::map orders by code points: UTF-8 compares byte by byte
    // as unsigned, which is code point order, so capitals come before small letters and
    // accented letters after every unaccented one.
    std::map<std::pair<std::string, std::string>, fornecedor_conferido> grupos;

    const auto c_empresa = df.coluna(COL_EMPRESA);
    const auto c_cnpj = df.coluna(COL_CNPJ);
    const auto c_valor = df.coluna(COL_VALOR);
    if (c_empresa && c_cnpj) {
        for (const auto& linha : df.linhas) {
            const celula& empresa = linha[*c_empresa];
            const celula& cnpj = linha[*c_cnpj];
            if (vazia(empresa) || vazia(cnpj)) continue;
            auto& g = grupos[{texto_de(empresa), texto_de(cnpj)}];
            if (c_valor)
                if (auto v = numero(linha[*c_valor])) g.extraido += *v;
        }
    }
    for (const auto& [chave, total] : totais_pdf) {
        const auto& [cnpj, empresa] = chave;
        grupos[{empresa, cnpj}].impresso = numeros::arredondar2(total);
    }

    tabela t;
    t.colunas = COLUNAS;
    t.linhas.reserve(grupos.size());
    for (const auto& [chave, g] : grupos) {
        const double extraido = numeros::arredondar2(g.extraido);
        std::optional<double> diferenca;
        if (g.impresso) diferenca = numeros::arredondar2(extraido - *g.impresso);
        t.linhas.push_back({chave.first, chave.second, extraido,
                            g.impresso ? celula{*g.impresso} : celula{},
                            diferenca ? celula{*diferenca} : celula{}, status(diferenca)});
    }
    return t;
}

void acrescentar_total_geral(tabela& conferencia, double extraido, double impresso) {
    const double e = numeros::arredondar2(extraido), i = numeros::arredondar2(impresso);
    const double diferenca = numeros::arredondar2(e - i);
    std::vector<celula> linha(conferencia.colunas.size());
    const auto por = [&](const std::string& coluna, celula v) {
        if (const auto c = conferencia.coluna(coluna)) linha[*c] = std::move(v);
    };
    por(COL_EMPRESA, TOTAL_GERAL);
    por(COL_CNPJ, std::string());
    por(COL_TOTAL_EXTRAIDO, e);
    por(COL_TOTAL_PDF, i);
    por(COL_DIFERENCA, diferenca);
    por(COL_STATUS, status(diferenca));
    conferencia.linhas.push_back(std::move(linha));
}

std::optional<std::size_t> linha_do_total_geral(const tabela& conferencia) {
    const auto c_empresa = conferencia.coluna(COL_EMPRESA), c_cnpj = conferencia.coluna(COL_CNPJ);
    if (!c_empresa || conferencia.linhas.empty()) return std::nullopt;
    const auto& l = conferencia.linhas.back();
    const auto* empresa = *c_empresa < l.size() ? texto_em(l[*c_empresa]) : nullptr;
    if (!empresa || *empresa != TOTAL_GERAL) return std::nullopt;
    // NOTE: the CNPJ tells it from a supplier of that name, whose row has one.
    if (c_cnpj && *c_cnpj < l.size() && !texto_de(l[*c_cnpj]).empty()) return std::nullopt;
    return conferencia.linhas.size() - 1;
}

contagens contar(const tabela& conferencia) {
    contagens n;
    const auto c = conferencia.coluna(COL_STATUS);
    if (!c) return n;
    const auto geral = linha_do_total_geral(conferencia);
    for (std::size_t i = 0; i < conferencia.linhas.size(); ++i) {
        const auto& l = conferencia.linhas[i];
        const auto* s = *c < l.size() ? texto_em(l[*c]) : nullptr;
        if (!s) continue;
        if (geral && i == *geral) {
            n.total_geral = s->str();
            continue;
        }
        n.ok += *s == STATUS_OK;
        n.divergentes += *s == STATUS_DIVERGENTE;
        n.sem_total += *s == STATUS_SEM_TOTAL;
    }
    return n;
}

}  // namespace velmora::conferencia
