/*
 * Turns the sheets of a result workbook into payments and notes, for those that cannot be
 * declared, the reasons found. ler_planilha loads the sheets; da_planilha makes registros of the
 * IRRF rows, joins them to the amounts of Origem by supplier, CNPJ and service text, then adds
 * unmatched records and compares sums. Reasons gather in motivos, first on the registro and then
 * copied to its payments. A payment is declarable exactly when that list is empty, so appending a
 * reason is enough to hold one back.
 */
#include "reinf/pagamentos.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/gerar_percentuais.h"
#include "extracao/cnpj.h"
#include "extracao/origem.h"
#include "planilhas/leitor_planilha.h"
#include "resultado/resultado.h"
#include "resultado/resumo_darf.h"

namespace velmora::pagamentos {

namespace {

const std::string REVISAR = "S";
// The DARF code of group "0000", which withholds nothing.
constexpr std::int64_t SEM_RETENCAO = 0;

struct colunas_irrf {
    // da_planilha fills these by position and they all share one type: a change of order here must
    // be made there too, or columns are swapped without a compile error.
    std::size_t empresa, cnpj, servico, valor, canonico, percentual, codigo, revisao;
};

// ler_planilha calls this only for the throw, so that a wrong workbook fails on loading;
// da_planilha calls it again for the positions.
std::size_t exigir(const tabela& t, const std::string& nome, const std::string& caminho) {
    if (const auto c = t.coluna(nome)) return *c;
    throw erro("A planilha '" + texto::seguro(caminho) + "' não tem a coluna \"" + nome +
               "\" na aba \"" + resultado::ABA_IRRF + "\": não é uma planilha de resultado.");
}

// A position past the end of the row, or no position at all, reads as one shared empty cell, so
// callers need no bounds check. Otherwise the reference points into the row and lives no longer
// than it.
const celula& em(const std::vector<celula>& l, std::optional<std::size_t> c) {
    static const celula FALTANTE;
    return c && *c < l.size() ? l[*c] : FALTANTE;
}

// A text cell as it stands, as "Origem" and "Mensal" key records by it.
std::string texto_da(const celula& c) {
    return vazia(c) ? std::string() : texto_de(c);
}

// "6190" for 6190: the four digits of the rate table's groups.
std::string codigo_texto(std::int64_t c) {
    // Pads on the left: 561 becomes "0561" and 0 becomes "0000".
    std::string t = std::to_string(c);
    return t.size() < 4 ? std::string(4 - t.size(), '0') + t : t;
}

// "17001" as text, or 17001 typed as a number.
std::optional<std::string> natureza_de(const celula& c) {
    std::string t;
    if (const auto n = numero(c)) {
        // Fractions and numbers out of range are refused before the cast, which is undefined for a
        // double that does not fit.
        if (std::floor(*n) != *n || *n < 0 || *n > 99999) return std::nullopt;
        t = std::to_string(static_cast<std::int64_t>(*n));
    } else {
        t = vazia(c) ? std::string() : texto::aparar(texto_de(c));
    }
    // Exactly five digits, whichever way it was typed: the number 1701 gives four characters and
    // is refused, since no zero is put in front.
    if (t.size() != 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return t;
}

// What the record of one row of sheet IRRF says of every amount it holds.
struct registro {
    std::string fornecedor, cnpj, servico, canonico, codigo, natureza;
    std::optional<double> percentual;
    double valor = 0.0;
    std::vector<std::string> motivos;
};

// Reasons pile up, so one record can carry several. Supplier, CNPJ and service are kept untrimmed
// because da_planilha matches them against Origem as written.
registro ler_registro(const std::vector<celula>& l, const colunas_irrf& c,
                      const tabela& percentuais, std::size_t c_natureza) {
    registro r;
    r.fornecedor = texto_da(em(l, c.empresa));
    r.cnpj = texto_da(em(l, c.cnpj));
    r.servico = texto_da(em(l, c.servico));
    r.canonico = texto_da(em(l, c.canonico));
    // A VALOR that is not a number counts as 0.0, and da_planilha then leaves the record out if it
    // has no amounts in Origem.
    r.valor = numero(em(l, c.valor)).value_or(0.0);
    if (texto::aparar(r.cnpj).empty())
        r.motivos.push_back(MOTIVO_SEM_CNPJ);
    else if (!cnpj::digitos_validos(texto::aparar(r.cnpj)))
        r.motivos.push_back(MOTIVO_CNPJ_INVALIDO);
    if (r.canonico.empty()) {
        r.motivos.push_back(MOTIVO_SEM_SERVICO);
        // Without a canonical service there is nothing to look up in the rate table, so codigo,
        // natureza and percentual stay empty.
        return r;
    }
    const auto codigo = resumo_darf::codigo_de(em(l, c.codigo));
    if (codigo) r.codigo = codigo_texto(*codigo);
    r.percentual = resumo_darf::percentual_de(em(l, c.percentual));
    // An absent code does not equal 0 here, so a record without one goes through the table checks
    // below. Group 0000 skips them, as it is left out whatever its natureza or rate.
    if (codigo == SEM_RETENCAO) {
        r.motivos.push_back(MOTIVO_SEM_RETENCAO);
    } else {
        if (const auto linha = correspondencias::linha_do_servico(percentuais, r.canonico);
            !linha) {
            r.motivos.push_back(MOTIVO_FORA_DA_TABELA);
        } else {
            const celula& n = em(percentuais.linhas[*linha], c_natureza);
            // A blank cell and a filled one that is not five digits get different reasons, so the
            // user knows whether to fill in or correct the table.
            if (const auto nat = natureza_de(n))
                r.natureza = *nat;
            else
                r.motivos.push_back(vazia(n) || texto::aparar(texto_de(n)).empty()
                                        ? MOTIVO_SEM_NATUREZA
                                        : MOTIVO_NATUREZA_INVALIDA);
        }
        if (!r.percentual) r.motivos.push_back(MOTIVO_SEM_PERCENTUAL);
    }
    // NOTE: a record without a canonical service is always flagged for review; its first
    // reason says it already, so only a matched record's flag is a reason of its own.
    const auto* flag = texto_em(em(l, c.revisao));
    if (flag && *flag == REVISAR) r.motivos.push_back(MOTIVO_REVISAO);
    return r;
}

// valor is one amount of Origem, or the whole VALOR of a record that has none there. irrf stays
// empty without a rate or a canonical service.
pagamento do_registro(const registro& r, const std::string& planilha, double valor) {
    pagamento p;
    p.planilha = planilha;
    p.fornecedor = r.fornecedor;
    p.cnpj = r.cnpj;
    p.servico = r.servico;
    p.servico_canonico = r.canonico;
    p.codigo_darf = r.codigo;
    p.natureza = r.natureza;
    p.valor = valor;
    if (r.percentual && !r.canonico.empty()) p.irrf = fuzzy::irrf_de(valor, *r.percentual);
    p.motivos = r.motivos;
    return p;
}

void acrescentar_motivo(pagamento& p, const std::string& m) {
    for (const auto& x : p.motivos)
        if (x == m) return;
    p.motivos.push_back(m);
}

}  // namespace

std::string pagamento::cnpj_digitos() const {
    const std::string t = texto::aparar(cnpj);
    return cnpj::digitos_validos(t) ? cnpj::digitos(t) : std::string();
}

planilha_resultado ler_planilha(const std::string& caminho) {
    planilha_resultado p;
    p.caminho = caminho;
    p.irrf = leitor_planilha::ler_aba(caminho, resultado::ABA_IRRF);
    // Workbooks written before these sheets existed are read all the same: their amounts are
    // then undated, and no rate table is recorded.
    try {
        // When this throws, origem stays without a value, which is not the same as an empty list:
        // da_planilha picks the reason for unmatched records by that difference.
        p.origem = origem::contribuicoes_de(leitor_planilha::ler_aba(caminho, origem::ABA_ORIGEM));
    } catch (const erro&) {
    }
    try {
        p.informacoes = resultado::procedencia_de(
            leitor_planilha::ler_aba(caminho, resultado::ABA_INFORMACOES));
    } catch (const erro&) {
    }
    for (const std::string* c :
         {&COL_EMPRESA, &COL_CNPJ, &COL_SERVICO, &COL_VALOR, &fuzzy::COL_SERVICO_CANONICO,
          &fuzzy::COL_PERCENTUAL, &fuzzy::COL_CODIGO_DARF, &fuzzy::COL_REVISAO})
        exigir(p.irrf, *c, caminho);
    return p;
}

// Works in two passes: the amounts of Origem in their order, then the records. The second pass
// relies on the positions in r that the first one noted for each record.
std::vector<pagamento> da_planilha(const planilha_resultado& p, const tabela& percentuais) {
    if (!percentuais.coluna(gerar_percentuais::COL_SERVICO))
        throw erro("A tabela de percentuais não tem a coluna \"" + gerar_percentuais::COL_SERVICO +
                   "\".");
    const auto c_natureza = percentuais.coluna(gerar_percentuais::COL_NATUREZA);
    if (!c_natureza)
        throw erro("A tabela de percentuais não tem a coluna \"" + gerar_percentuais::COL_NATUREZA +
                   "\", de que a EFD-Reinf precisa: grave-a de novo com gerar_percentuais, ou "
                   "acrescente a coluna com a natureza (cinco dígitos) de cada serviço.");
    const std::string nome = texto::nome_arquivo(p.caminho);
    const tabela& t = p.irrf;
    const colunas_irrf c{exigir(t, COL_EMPRESA, p.caminho),
                         exigir(t, COL_CNPJ, p.caminho),
                         exigir(t, COL_SERVICO, p.caminho),
                         exigir(t, COL_VALOR, p.caminho),
                         exigir(t, fuzzy::COL_SERVICO_CANONICO, p.caminho),
                         exigir(t, fuzzy::COL_PERCENTUAL, p.caminho),
                         exigir(t, fuzzy::COL_CODIGO_DARF, p.caminho),
                         exigir(t, fuzzy::COL_REVISAO, p.caminho)};

    // The records, keyed as "Origem" names them: supplier, CNPJ and service text; the first
    // of two equal keys takes the amounts, as on "Mensal".
    std::vector<registro> registros;
    // Holds positions, not pointers, because registros may move its elements as it grows.
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> indice;
    for (const auto& l : t.linhas) {
        registros.push_back(ler_registro(l, c, percentuais, *c_natureza));
        const registro& r = registros.back();
        // A later row with an equal key is not indexed but stays in registros, so the last loop
        // treats it as a record without amounts.
        indice.try_emplace({r.fornecedor, r.cnpj, r.servico}, registros.size() - 1);
    }

    std::vector<pagamento> r;
    std::vector<std::vector<std::size_t>> do_registro_i(registros.size());
    if (p.origem) {
        for (const contribuicao& o : *p.origem) {
            if (o.total_impresso) continue;
            const auto it = indice.find({o.empresa.str(), o.cnpj.str(), o.servico.str()});
            pagamento x;
            if (it == indice.end()) {
                x.planilha = nome;
                x.fornecedor = o.empresa.str();
                x.cnpj = o.cnpj.str();
                x.servico = o.servico.str();
                x.valor = o.valor;
                x.motivos.push_back(MOTIVO_SEM_REGISTRO);
            } else {
                x = do_registro(registros[it->second], nome, o.valor);
                // r.size() is the position x gets at the push_back below, so nothing may be added
                // to r in between.
                do_registro_i[it->second].push_back(r.size());
            }
            x.data = o.data;
            if (!x.data) {
                acrescentar_motivo(x, MOTIVO_SEM_DATA);
            } else {
                const int ano = datas::civil(*x.data).ano;
                if (ano < PRIMEIRO_ANO || ano > ULTIMO_ANO) acrescentar_motivo(x, MOTIVO_DATA_FORA);
            }
            r.push_back(std::move(x));
        }
    }

    for (std::size_t i = 0; i < registros.size(); ++i) {
        const registro& reg = registros[i];
        const auto& meus = do_registro_i[i];
        if (meus.empty()) {
            // Nothing in "Origem" says when this record was paid.
            if (reg.valor == 0.0) continue;
            pagamento x = do_registro(reg, nome, reg.valor);
            acrescentar_motivo(x, p.origem ? MOTIVO_SEM_ORIGEM : MOTIVO_SEM_DATA);
            r.push_back(std::move(x));
            continue;
        }
        // A record whose amounts no longer add up to its VALOR was edited after the run: which
        // of the two is right is the signer's call, not the declaration's.
        double soma = 0.0;
        for (const std::size_t k : meus) soma += r[k].valor;
        // Both sides are rounded to cents, so a real difference is about 0.01 or more and the
        // 0.001 only absorbs float error. Amounts of 100.004 and 50.003 add up to 150.007, rounded
        // to 150.01: a VALOR of 150.01 agrees, while 150.00 marks both amounts.
        if (std::abs(numeros::arredondar2(soma) - numeros::arredondar2(reg.valor)) > 0.001)
            for (const std::size_t k : meus) acrescentar_motivo(r[k], MOTIVO_SOMA_DIFERENTE);
    }
    return r;
}

}  // namespace velmora::pagamentos
