/*
 * Adds up the amount and withheld tax of the payments by month, DARF code and rate, then lays the
 * sums out as a sheet with a chart. `resumir` indexes the matched table by key hash, looks up each
 * payment's rate there and gathers sums in a map whose key order is already the display order, so
 * one walk over it yields the finished months. `aba_mensal` only arranges that result. Payments
 * and records meet by exact text, so a caller that blanks CNPJs in the table must do so after
 * `resumir`.
 */
#include "resultado/mensal.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "base/datas.h"
#include "base/numeros.h"
#include "correspondencia/fuzzy.h"
#include "resultado/resumo_darf.h"

namespace velmora::mensal {

namespace {

const std::string FORMATO_PERCENTUAL = "0.00%";
const std::string FORMATO_VALOR = "#,##0.00";
const std::string PREFIXO_TOTAL_DO_MES = "Total ";
const std::string SEM_CORRESPONDENCIA = "SEM CORRESPONDÊNCIA";

// The chart reads its data from two hidden columns beside the table, one bar per month.
constexpr std::size_t COLUNA_GRAFICO = 7;
// The table fills columns 0 to 5 and the chart's data 7 and 8, so the chart starts just past them.
constexpr std::size_t COLUNA_DO_GRAFICO_NA_ABA = 9;

// These positions must follow the order of `colunas()` and of the cells that `linha` pushes in
// `aba_mensal`, since the number formats are set by them.
enum coluna : std::size_t { COMPETENCIA, CODIGO, PERCENTUAL, PAGAMENTOS, BASE, IRRF };

// A record's key, viewing the matched table's own texts.
struct chave {
    std::string_view cnpj, empresa, servico;
    bool operator==(const chave&) const = default;
};
struct hash_chave {
    std::size_t operator()(const chave& k) const {
        std::size_t h = 0;
        for (const std::string_view s : {k.cnpj, k.empresa, k.servico})
            h = h * 1000003u ^ std::hash<std::string_view>{}(s);
        return h;
    }
};

// What a payment takes from its record.
struct taxa {
    // Stays false both when no record has the key and when the record has no canonical service;
    // code and rate are then left unset.
    bool casado = false;
    std::optional<std::int64_t> codigo;
    std::optional<double> percentual;
};

// The month first (SEM DATA after every month), then unmatched after matched, then code and
// rate with missing ones last.
using chave_grupo = std::tuple<bool, std::string, bool, bool, std::int64_t, bool, double>;

struct soma {
    std::size_t pagamentos = 0;
    double base = 0.0, irrf = 0.0;
};

// A missing column, a row too short or a cell without text gives an empty view. The view points
// into the cell, so the row must outlive it.
std::string_view texto_vista(const std::vector<celula>& l, std::optional<std::size_t> c) {
    if (!c || *c >= l.size()) return {};
    const auto* s = texto_em(l[*c]);
    return s ? s->vista() : std::string_view();
}

}  // namespace

double resumo::diferenca() const {
    // Rounded again because subtracting two rounded doubles leaves a residue: 1.10 - 1.00 gives
    // 0.10000000000000009. `aba_mensal` compares the result with exactly 0.0 and would otherwise
    // print a row for such noise.
    return numeros::arredondar2(irrf - irrf_registros);
}

resumo resumir(const tabela& casada, const std::vector<contribuicao>& contribuicoes) {
    const auto c_empresa = casada.coluna(COL_EMPRESA), c_cnpj = casada.coluna(COL_CNPJ);
    const auto c_servico = casada.coluna(COL_SERVICO);
    const auto c_canonico = casada.coluna(fuzzy::COL_SERVICO_CANONICO);
    const auto c_codigo = casada.coluna(fuzzy::COL_CODIGO_DARF);
    const auto c_percentual = casada.coluna(fuzzy::COL_PERCENTUAL);
    const auto c_irrf = casada.coluna(fuzzy::COL_IRRF);
    const auto em = [](const std::vector<celula>& l, std::optional<std::size_t> c) -> celula {
        return c && *c < l.size() ? l[*c] : celula{};
    };

    resumo r;
    const auto chave_de = [&](const std::vector<celula>& l) {
        return chave{texto_vista(l, c_cnpj), texto_vista(l, c_empresa), texto_vista(l, c_servico)};
    };
    // Each record's key hash beside its row, in hash order: 16 bytes a record where a hash
    // table of the keys took about a hundred (a spreadsheet of 300,000 records peaked here).
    // NOTE: equal hashes keep the rows' order, so the first record of a key is the one found.
    struct indice {
        std::size_t hash, linha;
    };
    std::vector<indice> por_chave;
    por_chave.reserve(casada.n_linhas());
    for (std::size_t i = 0; i < casada.linhas.size(); ++i) {
        const auto& l = casada.linhas[i];
        por_chave.push_back({hash_chave{}(chave_de(l)), i});
        // A record whose IRRF cell holds no number adds zero.
        r.irrf_registros += numero(em(l, c_irrf)).value_or(0.0);
    }
    r.irrf_registros = numeros::arredondar2(r.irrf_registros);
    // `taxa_de` searches by bisection, so it may be called only after this sort.
    std::stable_sort(por_chave.begin(), por_chave.end(),
                     [](const indice& a, const indice& b) { return a.hash < b.hash; });
    // The rate of the first record of key `k`, or none when no record has it.
    const auto taxa_de = [&](const chave& k) {
        const std::size_t h = hash_chave{}(k);
        auto it = std::lower_bound(por_chave.begin(), por_chave.end(), h,
                                   [](const indice& a, std::size_t v) { return a.hash < v; });
        // Different keys can share a hash, so the whole run of equal hashes is walked and each
        // row's real key compared.
        for (; it != por_chave.end() && it->hash == h; ++it) {
            const auto& l = casada.linhas[it->linha];
            if (!(chave_de(l) == k)) continue;
            taxa t;
            // The canonical service alone decides a match: a code or rate left in a row without
            // one is ignored.
            t.casado = !texto_vista(l, c_canonico).empty();
            if (t.casado) {
                t.codigo = resumo_darf::codigo_de(em(l, c_codigo));
                t.percentual = resumo_darf::percentual_de(em(l, c_percentual));
            }
            return t;
        }
        return taxa{};
    };

    std::map<chave_grupo, soma> grupos;
    for (const contribuicao& c : contribuicoes) {
        // A printed total repeats amounts already listed as payments, so adding it would count
        // them twice.
        if (c.total_impresso) continue;
        const taxa t = taxa_de({c.cnpj.vista(), c.empresa.vista(), c.servico.vista()});
        const std::string comp = c.data ? datas::competencia(*c.data) : std::string();
        const double irrf = t.casado && t.percentual ? fuzzy::irrf_de(c.valor, *t.percentual) : 0.0;
        // Each optional value goes in as a "missing" flag and a filler, so a missing code sorts
        // last and never merges with a real 0. A matched payment of March 2024 with code 1708 and
        // rate 0.015 gets {false, "2024-03", false, false, 1708, false, 0.015}.
        soma& s = grupos[{comp.empty(), comp, !t.casado, !t.codigo, t.codigo.value_or(0),
                          !t.percentual, t.percentual.value_or(0.0)}];
        ++s.pagamentos;
        s.base += c.valor;
        s.irrf += irrf;
        r.sem_data += comp.empty();
    }

    for (const auto& [k, s] : grupos) {
        const auto& [sem_data, comp, sem_par, sem_codigo, codigo, sem_pct, pct] = k;
        const std::string competencia = sem_data ? SEM_DATA : comp;
        // The map yields all groups of a month in a row, so comparing with the last month is
        // enough to know when a new one starts.
        if (r.meses.empty() || r.meses.back().competencia != competencia) {
            mes m;
            m.competencia = competencia;
            // Takes `comp`, which is empty for undated payments, rather than the label SEM_DATA,
            // so that month keeps no due date.
            if (const auto primeiro = datas::de_competencia(comp))
                m.vencimento = datas::vencimento_darf(*primeiro);
            r.meses.push_back(std::move(m));
        }
        mes& m = r.meses.back();
        grupo g;
        g.sem_correspondencia = sem_par;
        // The flags turn the key's fillers back into missing values; without them an absent code
        // would show as 0.
        if (!sem_par && !sem_codigo) g.codigo = codigo;
        if (!sem_par && !sem_pct) g.percentual = pct;
        g.pagamentos = s.pagamentos;
        g.base = numeros::arredondar2(s.base);
        g.irrf = numeros::arredondar2(s.irrf);
        m.grupos.push_back(g);
        m.pagamentos += s.pagamentos;
        // Month and grand total add the unrounded sums, not the group's rounded ones. Two groups
        // of 10.004 show 10.00 each while their month shows 20.01, so a total can differ by a cent
        // from the rows above it.
        m.base += s.base;
        m.irrf += s.irrf;
        r.pagamentos += s.pagamentos;
        r.base += s.base;
        r.irrf += s.irrf;
    }
    for (mes& m : r.meses) {
        m.base = numeros::arredondar2(m.base);
        m.irrf = numeros::arredondar2(m.irrf);
    }
    r.base = numeros::arredondar2(r.base);
    r.irrf = numeros::arredondar2(r.irrf);
    return r;
}

xlsx::aba aba_mensal(const resumo& r) {
    xlsx::aba a;
    a.nome = ABA_MENSAL;
    a.celulas.emplace_back(colunas().begin(), colunas().end());
    const auto linha = [&](celula competencia, celula codigo, celula pct, std::size_t n,
                           double base, celula irrf, bool negrito) {
        // Read before the row is pushed, so it is the index the new row will have.
        const std::size_t l = a.celulas.size();
        // Must be taken before the cells are moved into the row below, as a moved-from cell no
        // longer tells whether it held a value.
        const bool tem_pct = !vazia(pct), tem_irrf = !vazia(irrf);
        a.celulas.push_back({std::move(competencia), std::move(codigo), std::move(pct),
                             static_cast<std::int64_t>(n), base, std::move(irrf)});
        if (tem_pct) a.formato_de(l, PERCENTUAL).numero = FORMATO_PERCENTUAL;
        a.formato_de(l, BASE).numero = FORMATO_VALOR;
        if (tem_irrf) a.formato_de(l, IRRF).numero = FORMATO_VALOR;
        if (negrito)
            for (std::size_t c = 0; c < colunas().size(); ++c) a.formato_de(l, c).negrito = true;
    };
    for (const mes& m : r.meses) {
        for (const grupo& g : m.grupos) {
            celula codigo = g.sem_correspondencia ? celula{SEM_CORRESPONDENCIA}
                            : g.codigo            ? celula{*g.codigo}
                                                  : celula{};
            // An unmatched group leaves its IRRF cell empty, while a matched group without a rate
            // shows 0.00.
            linha(m.competencia, std::move(codigo), g.percentual ? celula{*g.percentual} : celula{},
                  g.pagamentos, g.base, g.sem_correspondencia ? celula{} : celula{g.irrf}, false);
        }
        linha(PREFIXO_TOTAL_DO_MES + m.competencia, {}, {}, m.pagamentos, m.base, m.irrf, true);
    }
    linha(TOTAL, {}, {}, r.pagamentos, r.base, r.irrf, true);
    // The row closes the gap with the records' IRRF. If three payments round to 0.00 each and
    // their record's IRRF is 0.01, it shows -0.01.
    if (const double d = r.diferenca(); d != 0.0) {
        const std::size_t l = a.celulas.size();
        a.celulas.push_back({DIFERENCA_ARREDONDAMENTO, {}, {}, {}, {}, d});
        a.formato_de(l, IRRF).numero = FORMATO_VALOR;
    }

    // The chart's data: each month's IRRF, in two hidden columns from the first data row.
    std::size_t n_meses = 0;
    for (const mes& m : r.meses) {
        // Skipped months leave no gap: if January has no IRRF and February has some, February
        // takes row 1.
        if (m.competencia == SEM_DATA || !(m.irrf > 0.0)) continue;
        // Reuses rows the table already has. Each month brought at least one group row and one
        // total row, so there are always enough of them.
        auto& l = a.celulas[1 + n_meses++];
        // Pads the six-cell row with an empty column 6, so the two values pushed next land in
        // columns 7 and 8.
        l.resize(COLUNA_GRAFICO);
        l.push_back(m.competencia);
        l.push_back(m.irrf);
    }
    if (n_meses > 0) {
        a.celulas[0].resize(COLUNA_GRAFICO);
        a.celulas[0].insert(a.celulas[0].end(),
                            {std::string("COMPETÊNCIA (gráfico)"), std::string("IRRF (gráfico)")});
        a.colunas_ocultas = {COLUNA_GRAFICO, COLUNA_GRAFICO + 1};
        xlsx::grafico_colunas g;
        g.titulo = TITULO_GRAFICO;
        g.primeira_linha = 1;
        // The data starts at row 1, so the last row equals the count: three months fill rows 1 to
        // 3.
        g.ultima_linha = n_meses;
        g.coluna_categorias = COLUNA_GRAFICO;
        g.coluna_valores = COLUNA_GRAFICO + 1;
        g.linha = 1;
        g.coluna = COLUNA_DO_GRAFICO_NA_ABA;
        g.formato_rotulos = FORMATO_VALOR;
        a.grafico = g;
    }
    xlsx::ajustar_larguras(a);
    // Comes before the filter is reset, so a filter set by this call does not remain.
    xlsx::preparar_impressao(a);
    // Subtotals stand among the rows: a filter's sorting would tear them from their month.
    a.impressao.filtro.reset();
    return a;
}

}  // namespace velmora::mensal
