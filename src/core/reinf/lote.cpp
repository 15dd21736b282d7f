#include "reinf/lote.h"

#include <stdexcept>

#include "reinf/xml_interno.h"

namespace velmora::lote {

namespace {

const std::string CNPJ = "1";

}  // namespace

std::string nome_arquivo(std::size_t n) {
    return "lote-" + std::to_string(n) + ".xml";
}

std::string xml(const contribuinte::orgao& o, const std::vector<evento_xml>& eventos) {
    if (eventos.empty() || eventos.size() > MAXIMO_EVENTOS)
        throw std::logic_error("lote com " + std::to_string(eventos.size()) + " eventos");
    xml::documento d = xml::novo("Reinf", NAMESPACE.c_str());
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    xmlNode* envio = xml::filho(raiz, "envioLoteEventos");
    xmlNode* ide = xml::filho(envio, "ideContribuinte");
    xml::filho(ide, "tpInsc", CNPJ);
    xml::filho(ide, "nrInsc", contribuinte::inscricao(o));
    xmlNode* lista = xml::filho(envio, "eventos");
    std::vector<xml::documento> lidos;
    for (const auto& e : eventos) {
        xmlNode* ev = xml::filho(lista, "evento");
        xmlNewProp(ev, xml::x("Id"), xml::x(e.id));
        lidos.push_back(xml::ler(e.xml));
        xmlNode* copia = xmlDocCopyNode(xmlDocGetRootElement(lidos.back().get()), d.get(), 1);
        if (!copia) throw std::bad_alloc();
        xmlAddChild(ev, copia);
    }
    // NOTE: an element that holds text (the blanks between a signed event's elements) is
    // written as it stands, so the indentation stops at the events' own documents.
    return xml::escrever(d.get(), true);
}

std::vector<std::string> lotes(const contribuinte::orgao& o,
                               const std::vector<evento_xml>& eventos) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < eventos.size(); i += MAXIMO_EVENTOS) {
        const std::size_t fim = std::min(eventos.size(), i + MAXIMO_EVENTOS);
        r.push_back(xml(o, std::vector<evento_xml>(eventos.begin() + static_cast<long>(i),
                                                   eventos.begin() + static_cast<long>(fim))));
    }
    return r;
}

}  // namespace velmora::lote
