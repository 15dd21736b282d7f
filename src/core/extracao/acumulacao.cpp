#include "extracao/acumulacao.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/re.h"
#include "base/texto.h"
#include "extracao/acumulacao_interno.h"

namespace velmora::acumulacao {

namespace {

// Adds `valor` to the sum under `chave` unless the sum would stop being finite.
// NOTE: a key enters the map only when its first amount is booked, so a refused amount
// leaves no record behind.
template <class K>
bool somar_em(mapa_ordenado<K, double>& somas, const K& chave, double valor) {
    if (double* soma = somas.procurar(chave)) {
        if (!std::isfinite(*soma + valor)) return false;
        *soma += valor;
        return true;
    }
    if (!std::isfinite(valor)) return false;
    // NOTE: added to 0, not assigned: an amount read as -0.0 makes a sum of +0.0, as always.
    somas[chave] += valor;
    return true;
}

contribuicao nova(bool total, texto_compartilhado cnpj, texto_compartilhado empresa,
                  texto_compartilhado servico, double valor, const origem& o) {
    // An amount's line is held in 32 bits: no document read in memory comes near it.
    if (o.linha > std::numeric_limits<std::uint32_t>::max())
        throw erro("O documento tem linhas demais para que cada valor indique a sua.");
    contribuicao c;
    c.total_impresso = total;
    c.cnpj = std::move(cnpj);
    c.empresa = std::move(empresa);
    c.servico = std::move(servico);
    c.linha = static_cast<std::uint32_t>(o.linha);
    c.data = o.data;
    c.texto = o.texto;
    c.valor = valor;
    return c;
}

std::string descrever(std::string_view empresa, std::string_view cnpj, std::string_view servico) {
    return "'" + std::string(empresa) + "' (" + std::string(cnpj) + ")" +
           (servico.empty() ? "" : " em '" + std::string(servico) + "'");
}

}  // namespace

chave_registro acumulador::internar(const chave_lida& chave) {
    auto um = [this](std::string_view v) -> texto_compartilhado {
        if (const auto it = m_textos.find(v); it != m_textos.end()) return it->second;
        texto_compartilhado t(v);
        // NOTE: the map's key views the text it maps to, which lives as long as the entry.
        m_textos.emplace(t.vista(), t);
        return t;
    };
    const auto& [cnpj, empresa, servico] = chave;
    return {um(cnpj), um(empresa), um(servico)};
}

bool acumulador::somar(const chave_lida& lida, double valor, const origem& o) {
    const chave_registro chave = internar(lida);
    if (!somar_em(m_registros, chave, valor)) return false;
    const auto& [cnpj, empresa, servico] = chave;
    m_contribuicoes.push_back(nova(false, cnpj, empresa, servico, valor, o));
    return true;
}

bool acumulador::somar_total(const chave_total& chave, double valor, const origem& o) {
    if (!somar_em(m_totais, chave, valor)) return false;
    m_contribuicoes.push_back(nova(true, chave.first, chave.second, {}, valor, o));
    return true;
}

void acumulador::fora(motivo_fora motivo, std::optional<double> valor, const origem& o) {
    fora_do_calculo f;
    f.motivo = motivo;
    f.data = o.data;
    f.linha = o.linha;
    f.texto = o.texto;
    f.valor = valor;
    m_fora.push_back(std::move(f));
}

void acumulador::geral(double valor, bool com_simbolo, const origem& o) {
    if (m_geral && m_geral_com_simbolo && !com_simbolo) return;
    m_geral = total_do_documento{valor, std::nullopt, o.linha, o.texto};
    m_geral_com_simbolo = com_simbolo;
}

void acumulador::concluir(resultado_extracao& r) && {
    r.registros.reserve(r.registros.size() + m_registros.size());
    // The keys' texts move into the records: they are not held twice, even for a moment.
    for (auto& [chave, soma] : std::move(m_registros).tomar()) {
        auto& [cnpj, empresa, servico] = chave;
        r.registros.push_back(
            {std::move(empresa), std::move(cnpj), std::move(servico), numeros::arredondar2(soma)});
    }
    r.totais_pdf = std::move(m_totais);
    r.contribuicoes = std::move(m_contribuicoes);
    r.fora = std::move(m_fora);
    r.geral = std::move(m_geral);
    r.cabecalhos_ilegiveis = std::move(m_cabecalhos_ilegiveis);
}

std::string divergencia_de_contribuicoes(const resultado_extracao& r) {
    mapa_ordenado<chave_registro, double> registros;
    totais_map totais;
    for (const auto& c : r.contribuicoes) {
        if (c.total_impresso)
            totais[{c.cnpj.str(), c.empresa.str()}] += c.valor;
        else
            registros[{c.cnpj, c.empresa, c.servico}] += c.valor;
    }
    for (const auto& f : r.registros) {
        const double* soma = registros.procurar({f.cnpj, f.empresa, f.servico});
        if (!soma)
            return "O registro " + descrever(f.empresa, f.cnpj, f.servico) + " não tem origem.";
        if (numeros::arredondar2(*soma) != f.valor)
            return "As origens do registro " + descrever(f.empresa, f.cnpj, f.servico) + " somam " +
                   numeros::curto(*soma) + ", não " + numeros::curto(f.valor) + ".";
    }
    if (registros.size() != r.registros.size()) return "Há origens de registros que não existem.";
    for (const auto& [chave, total] : r.totais_pdf) {
        const double* soma = totais.procurar(chave);
        if (!soma || *soma != total)
            return "As origens do total impresso de " + descrever(chave.second, chave.first, {}) +
                   " somam " + numeros::curto(soma ? *soma : 0.0) + ", não " +
                   numeros::curto(total) + ".";
    }
    if (totais.size() != r.totais_pdf.size()) return "Há origens de totais que não existem.";
    return {};
}

namespace {

// What a payment line and a supplier's total line are, written apart from the extractors'
// own patterns (the same report text, another reader): the balance is their check.
const re::padrao RE_DATA_BALANCO("^\\d{2}/\\d{2}/\\d{4}");
const re::padrao RE_VALOR_BALANCO("(-?(?:\\d{1,3}+(?:\\.\\d{3}){1,133}+|\\d{1,400}+),\\d{2})\\b");
const re::padrao RE_CABECALHO_BALANCO("Credor[\\s.]+:|Cod:", re::opcao::ignorar_caixa);
const re::padrao RE_GERAL_BALANCO("TOTAL\\s+GERAL", re::opcao::ignorar_caixa);
// The payment-movements report's allocation line comes before any total on it: what follows
// its code is the service's name ("3.3.90.39.78 LIMPEZA E CONSERVACAO").
const re::padrao RE_DOTACAO_TIPO2("^\\s*\\d+\\.\\d+\\.\\d+\\.\\d+\\.\\d+\\s+");
const re::padrao RE_TOTAL_TIPO1(
    "TOTAL\\s+DO\\s+FORNECEDOR\\s+(-?(?:\\d{1,3}+(?:\\.\\d{3}){1,133}+|\\d{1,400}+),\\d{2})\\b",
    re::opcao::ignorar_caixa);
const re::padrao RE_TOTAL_TIPO2(
    "TOTAL\\s+DO\\s+FORNECEDOR\\s*(-?(?:\\d{1,3}+(?:\\.\\d{3}){1,133}+|\\d{1,400}+),\\d{2})",
    re::opcao::ignorar_caixa);

}  // namespace

std::string balanco(const std::vector<std::string>& linhas, const resultado_extracao& r, int tipo) {
    // What each line gave: its payments (records' and out of the calculation) and totals.
    struct dado {
        std::vector<double> pagamentos, totais;
    };
    std::unordered_map<std::size_t, dado> por_linha;
    for (const auto& c : r.contribuicoes)
        (c.total_impresso ? por_linha[c.linha].totais : por_linha[c.linha].pagamentos)
            .push_back(c.valor);
    for (const auto& f : r.fora)
        if (f.valor)
            (f.pagamento() ? por_linha[f.linha].pagamentos : por_linha[f.linha].totais)
                .push_back(*f.valor);
    const auto onde = [](std::size_t i) { return "A linha " + std::to_string(i + 1) + " "; };
    const auto mesmo = [](const std::vector<double>& v, double esperado) {
        return v.size() == 1 && v.front() == esperado;
    };
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const std::string linha = texto::aparar(linhas[i]);
        if (linha.empty() || RE_CABECALHO_BALANCO.encontrado(linha)) continue;
        const auto it = por_linha.find(i);
        const dado vazio;
        const dado& d = it == por_linha.end() ? vazio : it->second;
        if (RE_DATA_BALANCO.casar(linha)) {
            const auto valores = RE_VALOR_BALANCO.todos(linha);
            if (valores.empty() || RE_GERAL_BALANCO.encontrado(linha)) continue;
            const auto v = numeros::ler_valor_br(valores.back().grupo(1));
            if (!v) continue;
            if (!mesmo(d.pagamentos, *v))
                return onde(i) + "paga " + numeros::curto(*v) + ", e " +
                       std::to_string(d.pagamentos.size()) +
                       " registro(s) ou valor(es) fora do cálculo a tomam.";
            continue;
        }
        if (RE_GERAL_BALANCO.encontrado(linha)) continue;
        if (tipo == 2 && RE_DOTACAO_TIPO2.casar(linha)) continue;
        const auto t = (tipo == 1 ? RE_TOTAL_TIPO1 : RE_TOTAL_TIPO2).procurar(linha);
        if (!t) continue;
        const auto v = numeros::ler_valor_br(t->grupo(1));
        if (v && !mesmo(d.totais, *v))
            return onde(i) + "imprime o total " + numeros::curto(*v) + ", e " +
                   std::to_string(d.totais.size()) + " total(is) o tomam.";
    }
    return {};
}

}  // namespace velmora::acumulacao
