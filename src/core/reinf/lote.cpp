#include "reinf/lote.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "reinf/xml_interno.h"

namespace velmora::lote {

namespace {

const std::string CNPJ = "1";
// The event's root at level four and the closing tag of "evento" at level three.
constexpr std::string_view RECUO_DO_EVENTO = "\n        ";
constexpr std::string_view RECUO_DO_FIM = "\n      ";

// The batch of the `n` events from `eventos`; with `no_lugar`, that element in each event's
// place.
std::string escrever(const contribuinte::orgao& o, const evento_xml* eventos, std::size_t n,
                     const std::string* no_lugar = nullptr) {
    if (n == 0 || n > MAXIMO_EVENTOS)
        throw std::logic_error("lote com " + std::to_string(n) + " eventos");
    xml::escritor w;
    w.abrir("Reinf", NAMESPACE.c_str());
    w.abrir("envioLoteEventos");
    w.abrir("ideContribuinte");
    w.elemento("tpInsc", CNPJ);
    w.elemento("nrInsc", contribuinte::inscricao(o));
    w.fechar();
    w.abrir("eventos");
    for (std::size_t i = 0; i < n; ++i) {
        w.abrir("evento");
        w.atributo("Id", eventos[i].id);
        // NOTE: the event's own bytes, not a copy of its tree: a signature holds over exactly
        // these. Only its own line and the closing tag are indented, as "evento" sits three
        // levels down.
        std::string_view documento =
            no_lugar ? std::string_view(*no_lugar) : xml::sem_declaracao(eventos[i].xml);
        while (documento.ends_with('\n')) documento.remove_suffix(1);
        w.cru(RECUO_DO_EVENTO);
        w.cru(documento);
        w.cru(RECUO_DO_FIM);
        w.fechar();
    }
    return w.concluir();
}

}  // namespace

std::string nome_arquivo(std::size_t n) {
    return "lote-" + std::to_string(n) + ".xml";
}

std::string xml(const contribuinte::orgao& o, const std::vector<evento_xml>& eventos) {
    return escrever(o, eventos.data(), eventos.size());
}

std::vector<std::string> lotes(const contribuinte::orgao& o,
                               const std::vector<evento_xml>& eventos) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < eventos.size(); i += MAXIMO_EVENTOS) {
        const std::size_t fim = std::min(eventos.size(), i + MAXIMO_EVENTOS);
        r.push_back(escrever(o, eventos.data() + i, fim - i));
    }
    return r;
}

std::vector<std::string> envelopes(const contribuinte::orgao& o,
                                   const std::vector<evento_xml>& eventos,
                                   const std::string& no_lugar) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < eventos.size(); i += MAXIMO_EVENTOS)
        r.push_back(escrever(o, eventos.data() + i,
                             std::min(eventos.size(), i + MAXIMO_EVENTOS) - i, &no_lugar));
    return r;
}

}  // namespace velmora::lote
