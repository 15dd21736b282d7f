/*
 * Boils a matched table down to totals per DARF code and rate, then lays those totals out as a
 * worksheet with a column chart. The summing step makes one pass over the rows, adding raw amounts
 * into ordered maps, and rounds only when it copies them into the result struct. The sheet step
 * reads nothing but that struct, so it does no summing or rounding of its own. Both cell readers
 * for code and rate return nullopt for unusable values, which become groups of their own instead
 * of being dropped.
 */
#include "resultado/resumo_darf.h"

#include <cmath>
#include <map>
#include <tuple>

#include "base/numeros.h"
#include "correspondencia/fuzzy.h"

namespace velmora::resumo_darf {

namespace {

const std::string FORMATO_PERCENTUAL = "0.00%";
const std::string FORMATO_VALOR = "#,##0.00";

// The chart reads its data from two hidden columns beside the table: one bar per DARF
// code, the rates of a code taken together, as a DARF is paid per code.
constexpr std::size_t COLUNA_GRAFICO = 5;
// Counting from 0, the table takes columns 0 to 4, the chart's data 5 and 6, and column 7 is the
// gap.
constexpr std::size_t COLUNA_DO_GRAFICO_NA_ABA = 8;  // one visible column apart

bool sem_texto(const celula& c) {
    if (vazia(c)) return true;
    const auto* s = std::get_if<texto_compartilhado>(&c);
    return s && s->empty();
}

// An absent column or a row shorter than the header reads as an empty cell. The result refers into
// `linha` or to the static cell, so it must not outlive the row.
const celula& em(const std::vector<celula>& linha, std::optional<std::size_t> c) {
    static const celula VAZIA{};
    return c && *c < linha.size() ? linha[*c] : VAZIA;
}

// Key that orders missing codes and rates after every present one.
using chave = std::tuple<bool, std::int64_t, bool, double>;

struct soma {
    std::size_t registros = 0;
    double base = 0.0, irrf = 0.0;
};

}  // namespace

resumo resumir(const tabela& m) {
    const auto c_canonico = m.coluna(fuzzy::COL_SERVICO_CANONICO);
    const auto c_valor = m.coluna(COL_VALOR);
    const auto c_percentual = m.coluna(fuzzy::COL_PERCENTUAL);
    const auto c_codigo = m.coluna(fuzzy::COL_CODIGO_DARF);
    const auto c_irrf = m.coluna(fuzzy::COL_IRRF);

    std::map<chave, soma> grupos;
    std::map<std::int64_t, double> por_codigo;
    resumo r;
    for (const auto& linha : m.linhas) {
        const double valor = numero(em(linha, c_valor)).value_or(0.0);
        const double irrf = numero(em(linha, c_irrf)).value_or(0.0);
        ++r.registros;
        r.base += valor;
        r.irrf += irrf;
        // The row's amounts are already in the overall totals here; skipping the rest keeps it out
        // of the groups and the chart.
        if (sem_texto(em(linha, c_canonico))) {
            ++r.sem_par;
            r.base_sem_par += valor;
            continue;
        }
        const std::optional<std::int64_t> codigo = codigo_de(em(linha, c_codigo));
        const std::optional<double> pct = percentual_de(em(linha, c_percentual));
        // The flags come before the values, so code 1708 at 0.015 gives {false, 1708, false,
        // 0.015} and sorts ahead of a row without a code, {true, 0, ...}. The 0 is only a filler:
        // the flag keeps a real code 0 apart from a missing one.
        soma& s = grupos[chave{!codigo, codigo.value_or(0), !pct, pct.value_or(0.0)}];
        ++s.registros;
        s.base += valor;
        s.irrf += irrf;
        // Rows without a code still count in their group and in the total, but have no bar in the
        // chart.
        if (codigo) por_codigo[*codigo] += irrf;
    }
    for (const auto& [k, s] : grupos) {
        grupo g;
        if (!std::get<0>(k)) g.codigo = std::get<1>(k);
        if (!std::get<2>(k)) g.percentual = std::get<3>(k);
        g.registros = s.registros;
        g.base = numeros::arredondar2(s.base);
        g.irrf = numeros::arredondar2(s.irrf);
        r.grupos.push_back(g);
    }
    for (const auto& [codigo, irrf] : por_codigo) {
        // Rounding comes before the test, so a code whose IRRF sums to 0.004 is left out.
        const double v = numeros::arredondar2(irrf);
        if (v > 0.0) r.por_codigo.push_back({codigo, v});
    }
    // Totals are rounded from the raw sums, not from the rounded groups: two groups of 10.004 show
    // 10.00 each, while the total shows 20.01.
    r.base_sem_par = numeros::arredondar2(r.base_sem_par);
    r.base = numeros::arredondar2(r.base);
    r.irrf = numeros::arredondar2(r.irrf);
    return r;
}

std::optional<std::int64_t> codigo_de(const celula& c) {
    if (const auto* i = std::get_if<std::int64_t>(&c)) return *i;
    // The bound stays below the int64 maximum, about 9.22e18, because casting a double outside
    // that range is undefined.
    if (const auto d = numero(c); d && std::isfinite(*d) && std::abs(*d) < 9.0e18)
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

std::optional<double> percentual_de(const celula& c) {
    const std::optional<double> pct = numero(c);
    // NOTE: a rate that is not a finite number cannot be ordered; it groups as missing.
    if (pct && !std::isfinite(*pct)) return std::nullopt;
    return pct;
}

std::string codigo_em_texto(std::int64_t codigo) {
    // Zeros are added to the digits alone and the sign goes on last: 561 gives "0561" and -5 gives
    // "-0005".
    std::string t = std::to_string(codigo < 0 ? -codigo : codigo);
    if (t.size() < 4) t.insert(0, 4 - t.size(), '0');
    return codigo < 0 ? "-" + t : t;
}

xlsx::aba aba_resumo(const resumo& r) {
    xlsx::aba a;
    a.nome = ABA_RESUMO;
    a.celulas.emplace_back(colunas().begin(), colunas().end());
    auto linha_de_valores = [&](celula primeira, celula pct, std::size_t n, double base,
                                celula irrf) {
        const std::size_t l = a.celulas.size();
        // Read before the cells are moved into the row below, after which their contents can't be
        // relied on.
        const bool tem_pct = !vazia(pct), tem_irrf = !vazia(irrf);
        a.celulas.push_back({std::move(primeira), std::move(pct), static_cast<std::int64_t>(n),
                             base, std::move(irrf)});
        if (tem_pct) a.formato_de(l, 1).numero = FORMATO_PERCENTUAL;
        a.formato_de(l, 3).numero = FORMATO_VALOR;
        if (tem_irrf) a.formato_de(l, 4).numero = FORMATO_VALOR;
    };
    for (const grupo& g : r.grupos)
        linha_de_valores(g.codigo ? celula{*g.codigo} : celula{},
                         g.percentual ? celula{*g.percentual} : celula{}, g.registros, g.base,
                         g.irrf);
    if (r.sem_par > 0) linha_de_valores(SEM_CORRESPONDENCIA, {}, r.sem_par, r.base_sem_par, {});
    // Taken before the total row is appended, so it is that row's index: with two groups and no
    // unmatched records it is 3, and the filter below ends at row 2.
    const std::size_t linha_total = a.celulas.size();
    linha_de_valores(TOTAL, {}, r.registros, r.base, r.irrf);
    for (std::size_t c = 0; c < colunas().size(); ++c) a.formato_de(linha_total, c).negrito = true;

    std::vector<std::pair<celula, celula>> grafico;
    for (const auto& c : r.por_codigo) grafico.emplace_back(codigo_em_texto(c.codigo), c.irrf);
    xlsx::por_grafico_colunas(a, TITULO_GRAFICO, COLUNA_GRAFICO, COLUNA_DO_GRAFICO_NA_ABA,
                              {"DARF (gráfico)", "IRRF (gráfico)"}, grafico, FORMATO_VALOR);
    xlsx::ajustar_larguras(a);
    xlsx::preparar_impressao(a);
    // The filter covers the table's own columns and leaves the TOTAL row out, so that
    // sorting the groups never moves it.
    a.impressao.filtro = xlsx::area{0, 0, linha_total - 1, colunas().size() - 1};
    return a;
}

}  // namespace velmora::resumo_darf
