#include "extracao/acumulacao.h"

#include <cmath>
#include <utility>

#include "base/numeros.h"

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
    contribuicao c;
    c.total_impresso = total;
    c.cnpj = std::move(cnpj);
    c.empresa = std::move(empresa);
    c.servico = std::move(servico);
    c.linha = o.linha;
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

chave_registro acumulador::internar(const chave_registro& chave) {
    auto um = [this](const texto_compartilhado& t) -> texto_compartilhado {
        // NOTE: the map's key views the text it maps to, which lives as long as the entry.
        return m_textos.try_emplace(t.vista(), t).first->second;
    };
    const auto& [cnpj, empresa, servico] = chave;
    return {um(cnpj), um(empresa), um(servico)};
}

bool acumulador::somar(const chave_registro& chave_lida, double valor, const origem& o) {
    const chave_registro chave = internar(chave_lida);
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

}  // namespace velmora::acumulacao
