/*
 * Groups declarable payments into monthly events per beneficiary, gives them ids and writes them
 * as XML. montar sums the payments in a sorted map, turns the sums into days inside naturezas
 * inside events, and hands back the payments it could not use. Ids come last, once the order and
 * number of events are settled, and xml writes the id it finds in the event. Gross amounts are
 * rounded per day and not per payment, and the XML prints those rounded figures.
 */
#include "reinf/r4020.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/versao.h"
#include "reinf/xml_interno.h"

namespace velmora::r4020 {

namespace {

// indRetif 1: an original event; procEmi 1: made by the taxpayer's own software; tpInsc 1:
// a CNPJ.
const std::string ORIGINAL = "1";
const std::string APLICATIVO_DO_CONTRIBUINTE = "1";
const std::string CNPJ = "1";

constexpr std::size_t MAX_SEQUENCIA = 99999;
constexpr std::size_t TAMANHO_VERPROC = 20;
// vlrBruto takes at most twelve integer digits.
constexpr double LIMITE_VALOR = 1e12;

std::string dois(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// "2021-05-16"
std::string data_iso(data_hora d) {
    const datas::dia_civil c = datas::civil(d);
    return std::to_string(c.ano) + "-" + dois(static_cast<int>(c.mes)) + "-" +
           dois(static_cast<int>(c.dia));
}

// The sum of amounts of one group, unrounded, with the payments it came from.
struct soma {
    double bruto = 0.0;
    double ir = 0.0;
    std::vector<std::size_t> pagamentos;
};

}  // namespace

// The days are already in cents; the final rounding only removes the float error of the additions.
double evento::bruto() const {
    double s = 0.0;
    for (const auto& n : naturezas)
        for (const auto& d : n.dias) s += d.bruto;
    return numeros::arredondar2(s);
}

double evento::ir() const {
    double s = 0.0;
    for (const auto& n : naturezas)
        for (const auto& d : n.dias) s += d.ir;
    return numeros::arredondar2(s);
}

std::string agora_local() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The result has the 14
    // digits that id_evento insists on.
    return std::to_string(tm.tm_year + 1900) + dois(tm.tm_mon + 1) + dois(tm.tm_mday) +
           dois(tm.tm_hour) + dois(tm.tm_min) + dois(tm.tm_sec);
}

// ps is taken by value because reasons are added to it and its refused payments are moved out at
// the end.
montagem montar(std::vector<pagamentos::pagamento> ps, const contribuinte::orgao& o,
                const relogio& agora) {
    // (competência, CNPJ, natureza, day) in order: the map gives the events, their naturezas
    // and their days already sorted.
    using chave = std::tuple<std::string, std::string, std::string, double>;
    std::map<chave, soma> grupos;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const auto& p = ps[i];
        if (!p.declaravel()) continue;
        // NOTE: a declarable payment has a date, a valid CNPJ, a natureza and an IRRF.
        if (!p.data || !p.irrf || p.natureza.empty())
            throw std::logic_error("pagamento declarável incompleto");
        // The date's serial is part of the key, so payments share a day only when their serials
        // are exactly equal; a time of day in one would split the day in two.
        soma& s =
            grupos[{datas::competencia(*p.data), p.cnpj_digitos(), p.natureza, p.data->serial}];
        s.bruto += p.valor;
        s.ir += *p.irrf;
        s.pagamentos.push_back(i);
    }

    montagem m;
    for (const auto& [k, s] : grupos) {
        const auto& [comp, cnpj, nat, dia_] = k;
        // Summed first and rounded after: 10.004 twice is 20.008 and gives 20.01, where rounding
        // each amount would give 20.00.
        const double bruto = numeros::arredondar2(s.bruto);
        // Each IRRF is already in cents: the day's sum is rounded once, against the float
        // error of the additions.
        const double ir = numeros::arredondar2(s.ir);
        // The first test that matches gives the reason, so a day with a zero amount and a negative
        // IR reports only the amount.
        const std::string* motivo = bruto <= 0.0            ? &MOTIVO_DIA_NAO_POSITIVO
                                    : bruto >= LIMITE_VALOR ? &MOTIVO_VALOR_EXCESSIVO
                                    : ir < 0.0              ? &MOTIVO_IR_NEGATIVO
                                                            : nullptr;
        if (motivo) {
            // A refused day touches no event, so none is left without days. The added reason makes
            // its payments undeclarable, which is how the last loop finds them.
            for (const std::size_t i : s.pagamentos) ps[i].motivos.push_back(*motivo);
            continue;
        }
        // Keys come sorted, so the groups of one month and CNPJ follow each other and a look at
        // the last event is enough; the same holds for the natureza below.
        if (m.eventos.empty() || m.eventos.back().competencia != comp ||
            m.eventos.back().cnpj != cnpj) {
            evento e;
            e.competencia = comp;
            e.cnpj = cnpj;
            // The name comes from the first payment of the group that opens the event; other
            // spellings under the same CNPJ are dropped.
            e.fornecedor = ps[s.pagamentos.front()].fornecedor;
            m.eventos.push_back(std::move(e));
        }
        evento& e = m.eventos.back();
        if (e.naturezas.empty() || e.naturezas.back().codigo != nat)
            e.naturezas.push_back({nat, {}});
        dia d{data_hora{dia_}, bruto, ir, {}};
        for (const std::size_t i : s.pagamentos)
            if (std::find(d.codigos_darf.begin(), d.codigos_darf.end(), ps[i].codigo_darf) ==
                d.codigos_darf.end())
                d.codigos_darf.push_back(ps[i].codigo_darf);
        e.naturezas.back().dias.push_back(std::move(d));
    }

    if (m.eventos.size() > MAX_SEQUENCIA)
        throw erro("São " + std::to_string(m.eventos.size()) +
                   " eventos numa só geração, mais do que os 99.999 que a identificação dos "
                   "eventos numera; gere a declaração em partes (por ano, por exemplo).");
    // One stamp serves the whole batch, so within it the sequence alone keeps the ids apart.
    const std::string carimbo = agora ? agora() : agora_local();
    for (std::size_t i = 0; i < m.eventos.size(); ++i)
        m.eventos[i].id = id_evento(o, carimbo, i + 1);
    for (auto& p : ps)
        if (!p.declaravel()) m.nao_declarados.push_back(std::move(p));
    return m;
}

std::string id_evento(const contribuinte::orgao& o, std::string_view carimbo,
                      std::size_t sequencia) {
    if (carimbo.size() != 14 || carimbo.find_first_not_of("0123456789") != std::string::npos)
        throw std::logic_error("carimbo de tempo inválido para o id do evento");
    std::string inscricao = contribuinte::inscricao(o);
    // An inscription of eight digits such as 12345678 becomes 12345678000000.
    inscricao.resize(14, '0');
    std::string seq = std::to_string(sequencia);
    // 7 becomes "00007". The min keeps the unsigned subtraction from wrapping when there are more
    // than five digits.
    seq.insert(0, 5 - std::min<std::size_t>(5, seq.size()), '0');
    return "ID" + CNPJ + inscricao + std::string(carimbo) + seq;
}

std::string valor_reinf(double v) {
    std::string t = numeros::fixo(v, 2);
    std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

std::string xml(const evento& e, const contribuinte::orgao& o) {
    xml::documento d = xml::novo(ELEMENTO_RAIZ.c_str(), NAMESPACE.c_str());
    // This and the node pointers below belong to the document held by d and must not be used after
    // it is gone.
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    xmlNode* evt = xml::filho(raiz, ELEMENTO_EVENTO.c_str());
    xmlNewProp(evt, xml::x(ATRIBUTO_ID), xml::x(e.id));

    xmlNode* ide = xml::filho(evt, "ideEvento");
    xml::filho(ide, "indRetif", ORIGINAL);
    xml::filho(ide, "perApur", e.competencia);
    xml::filho(ide, "tpAmb", std::to_string(static_cast<int>(o.amb)));
    xml::filho(ide, "procEmi", APLICATIVO_DO_CONTRIBUINTE);
    xml::filho(ide, "verProc", (std::string("Velmora ") + VERSAO).substr(0, TAMANHO_VERPROC));

    xmlNode* contri = xml::filho(evt, "ideContri");
    xml::filho(contri, "tpInsc", CNPJ);
    xml::filho(contri, "nrInsc", contribuinte::inscricao(o));
    // The natureza jurídica identifies a public body (codes 1xx-x) to the Receita; other
    // bodies leave the group out.
    if (!o.natureza_juridica.empty() && o.natureza_juridica[0] == '1')
        xml::filho(xml::filho(contri, "infoComplContri"), "natJur", o.natureza_juridica);

    xmlNode* estab = xml::filho(evt, "ideEstab");
    xml::filho(estab, "tpInscEstab", CNPJ);
    xml::filho(estab, "nrInscEstab", o.estabelecimento);
    xmlNode* benef = xml::filho(estab, "ideBenef");
    xml::filho(benef, "cnpjBenef", e.cnpj);
    for (const auto& n : e.naturezas) {
        xmlNode* pgto = xml::filho(benef, "idePgto");
        xml::filho(pgto, "natRend", n.codigo);
        for (const auto& dd : n.dias) {
            xmlNode* info = xml::filho(pgto, "infoPgto");
            xml::filho(info, "dtFG", data_iso(dd.data));
            xml::filho(info, "vlrBruto", valor_reinf(dd.bruto));
            xmlNode* ret = xml::filho(info, "retencoes");
            // The base is the day's whole gross amount: nothing is deducted from it here.
            xml::filho(ret, "vlrBaseIR", valor_reinf(dd.bruto));
            xml::filho(ret, "vlrIR", valor_reinf(dd.ir));
        }
    }
    return xml::escrever(d.get(), true);
}

}  // namespace velmora::r4020
