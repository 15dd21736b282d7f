#include "reinf/pagamentos.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/gerar_percentuais.h"
#include "extracao/cnpj.h"
#include "planilhas/leitor_planilha.h"
#include "resultado/origem.h"
#include "resultado/resultado.h"

namespace velmora::pagamentos {

namespace {

using namespace std::chrono;

// The payment date's column of sheet "Origem", after "PÁGINA".
// NOTE: until the sheet writes it, a workbook has no such column and every amount is undated.
const std::string COL_DATA = "DATA";

const std::string REVISAR = "S";

// The spreadsheet's day 0.
constexpr sys_days DIA_ZERO = sys_days{year{1899} / December / 30};
// 9999-12-31, the last day a spreadsheet shows.
constexpr double ULTIMO_SERIAL = 2958465.0;

struct colunas_irrf {
    std::size_t empresa, cnpj, servico, valor, canonico, percentual, codigo, revisao;
};

std::size_t exigir(const tabela& t, const std::string& nome, const std::string& caminho) {
    if (const auto c = t.coluna(nome)) return *c;
    throw erro("A planilha '" + texto::seguro(caminho) + "' não tem a coluna \"" + nome +
               "\" na aba \"" + resultado::ABA_IRRF + "\": não é uma planilha de resultado.");
}

const celula& em(const std::vector<celula>& l, std::optional<std::size_t> c) {
    static const celula FALTANTE;
    return c && *c < l.size() ? l[*c] : FALTANTE;
}

std::string texto_ou_vazio(const celula& c) {
    return vazia(c) ? std::string() : texto::aparar(texto_de(c));
}

// The DARF code as the table's four digits: 6190 (a number) gives "6190", 0 gives "0000".
std::string codigo_de(const celula& c) {
    if (const auto n = numero(c)) {
        if (*n < 0 || *n > 9999 || std::floor(*n) != *n) return texto_de(c);
        std::string t = std::to_string(static_cast<int>(*n));
        return std::string(4 - std::min<std::size_t>(4, t.size()), '0') + t;
    }
    return texto_ou_vazio(c);
}

// "17001" as text, or 17001 typed as a number.
std::optional<std::string> natureza_de(const celula& c) {
    std::string t;
    if (const auto n = numero(c)) {
        if (std::floor(*n) != *n || *n < 0 || *n > 99999) return std::nullopt;
        t = std::to_string(static_cast<std::int64_t>(*n));
    } else {
        t = texto_ou_vazio(c);
    }
    if (t.size() != 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return t;
}

// What the record of row `i` of sheet IRRF says of every amount it holds.
struct registro {
    std::string fornecedor, cnpj, servico, canonico, codigo, natureza;
    std::optional<double> percentual;
    double valor = 0.0;
    std::vector<std::string> motivos;
};

registro ler_registro(const std::vector<celula>& l, const colunas_irrf& c,
                      const tabela& percentuais, std::size_t c_natureza) {
    registro r;
    r.fornecedor = texto_ou_vazio(em(l, c.empresa));
    r.cnpj = texto_ou_vazio(em(l, c.cnpj));
    r.servico = texto_ou_vazio(em(l, c.servico));
    r.canonico = texto_ou_vazio(em(l, c.canonico));
    r.valor = numero(em(l, c.valor)).value_or(0.0);
    if (r.cnpj.empty())
        r.motivos.push_back(MOTIVO_SEM_CNPJ);
    else if (!cnpj::digitos_validos(r.cnpj))
        r.motivos.push_back(MOTIVO_CNPJ_INVALIDO);
    if (r.canonico.empty()) {
        r.motivos.push_back(MOTIVO_SEM_SERVICO);
    } else {
        r.codigo = codigo_de(em(l, c.codigo));
        r.percentual = numero(em(l, c.percentual));
        if (r.codigo == "0000") {
            r.motivos.push_back(MOTIVO_SEM_RETENCAO);
        } else {
            const auto linha = correspondencias::linha_do_servico(percentuais, r.canonico);
            if (!linha) {
                r.motivos.push_back(MOTIVO_FORA_DA_TABELA);
            } else {
                const celula& n = em(percentuais.linhas[*linha], c_natureza);
                if (const auto nat = natureza_de(n))
                    r.natureza = *nat;
                else
                    r.motivos.push_back(texto_ou_vazio(n).empty() ? MOTIVO_SEM_NATUREZA
                                                                  : MOTIVO_NATUREZA_INVALIDA);
            }
            if (!r.percentual) r.motivos.push_back(MOTIVO_SEM_PERCENTUAL);
        }
    }
    // NOTE: a record without a canonical service is always flagged for review; its first
    // reason says it already.
    const auto* flag = texto_em(em(l, c.revisao));
    if (flag && *flag == REVISAR && !r.canonico.empty()) r.motivos.push_back(MOTIVO_REVISAO);
    return r;
}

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
    if (r.percentual) p.irrf = numeros::arredondar2(valor * *r.percentual);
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
    return cnpj::digitos_validos(cnpj) ? cnpj::digitos(cnpj) : std::string();
}

planilha_resultado ler_planilha(const std::string& caminho) {
    planilha_resultado p;
    p.caminho = caminho;
    p.irrf = leitor_planilha::ler_aba(caminho, resultado::ABA_IRRF);
    // Workbooks written before these sheets existed are read all the same: their amounts are
    // then undated, and no rate table is recorded.
    try {
        p.origem = leitor_planilha::ler_aba(caminho, origem::ABA_ORIGEM);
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
    // of two equal keys takes the amounts.
    std::vector<registro> registros;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> indice;
    for (const auto& l : t.linhas) {
        registros.push_back(ler_registro(l, c, percentuais, *c_natureza));
        const registro& r = registros.back();
        indice.try_emplace({r.fornecedor, r.cnpj, r.servico}, registros.size() - 1);
    }

    std::vector<pagamento> r;
    std::vector<std::vector<std::size_t>> do_registro_i(registros.size());
    if (p.origem) {
        const tabela& o = *p.origem;
        const auto oe = o.coluna(COL_EMPRESA), oc = o.coluna(COL_CNPJ), os = o.coluna(COL_SERVICO),
                   ov = o.coluna(COL_VALOR), od = o.coluna(COL_DATA);
        for (const auto& l : o.linhas) {
            const auto valor = numero(em(l, ov));
            if (!valor) continue;
            const std::string servico = texto_ou_vazio(em(l, os));
            if (servico == origem::TOTAL_IMPRESSO) continue;
            const std::string fornecedor = texto_ou_vazio(em(l, oe));
            const std::string doc = texto_ou_vazio(em(l, oc));
            const auto it = indice.find({fornecedor, doc, servico});
            pagamento x;
            if (it == indice.end()) {
                x.planilha = nome;
                x.fornecedor = fornecedor;
                x.cnpj = doc;
                x.servico = servico;
                x.valor = *valor;
                x.motivos.push_back(MOTIVO_SEM_REGISTRO);
            } else {
                x = do_registro(registros[it->second], nome, *valor);
                do_registro_i[it->second].push_back(r.size());
            }
            x.data = data_de(em(l, od));
            if (!x.data)
                acrescentar_motivo(x, MOTIVO_SEM_DATA);
            else if (int(x.data->year()) < PRIMEIRO_ANO || int(x.data->year()) > ULTIMO_ANO)
                acrescentar_motivo(x, MOTIVO_DATA_FORA);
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
        if (std::abs(numeros::arredondar2(soma) - numeros::arredondar2(reg.valor)) > 0.001)
            for (const std::size_t k : meus) acrescentar_motivo(r[k], MOTIVO_SOMA_DIFERENTE);
    }
    return r;
}

std::optional<year_month_day> data_de(const celula& c) {
    std::optional<double> serial;
    if (const auto* d = std::get_if<data_hora>(&c))
        serial = d->serial;
    else
        serial = numero(c);
    if (serial) {
        if (!std::isfinite(*serial) || *serial < 1.0 || *serial > ULTIMO_SERIAL)
            return std::nullopt;
        return year_month_day{DIA_ZERO + days{static_cast<long>(std::floor(*serial))}};
    }
    // "16/05/2021"
    const auto* t = texto_em(c);
    if (!t) return std::nullopt;
    const std::string s = texto::aparar(t->str());
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return std::nullopt;
    for (const std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const auto n = [&](std::size_t de, std::size_t tamanho) {
        int v = 0;
        std::from_chars(s.data() + de, s.data() + de + tamanho, v);
        return v;
    };
    const year_month_day d{year{n(6, 4)}, month{static_cast<unsigned>(n(3, 2))},
                           day{static_cast<unsigned>(n(0, 2))}};
    if (!d.ok()) return std::nullopt;
    return d;
}

std::string data_br(year_month_day d) {
    const auto dois = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return dois(unsigned(d.day())) + "/" + dois(unsigned(d.month())) + "/" +
           std::to_string(int(d.year()));
}

std::string competencia(year_month_day d) {
    const unsigned m = unsigned(d.month());
    return std::to_string(int(d.year())) + "-" + (m < 10 ? "0" : "") + std::to_string(m);
}

}  // namespace velmora::pagamentos
