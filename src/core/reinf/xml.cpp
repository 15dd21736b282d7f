#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <mutex>
#include <stdexcept>

#include "base/texto.h"
#include "reinf/xml_interno.h"

namespace velmora::xml {

namespace {

constexpr std::size_t MAX_MENSAGEM = 300;

extern "C" void guardar_mensagem(void* ctx, xmlError* e) {
    if (!ctx || !e) return;
    std::string m = e->message ? e->message : "erro de XML";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (e->line > 0) m = "linha " + std::to_string(e->line) + ": " + m;
    static_cast<mensagens*>(ctx)->acrescentar(texto::seguro(m, MAX_MENSAGEM));
}

}  // namespace

void iniciar() {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [] { xmlInitParser(); });
}

mensagens::mensagens() {
    iniciar();
    // NOTE: libxml2 keeps the handler per thread, so a run on another thread is unaffected.
    m_anterior = xmlStructuredError;
    m_anterior_ctx = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(this, guardar_mensagem);
}

mensagens::~mensagens() {
    xmlSetStructuredErrorFunc(m_anterior_ctx, m_anterior);
}

std::string mensagens::primeira(const std::string& padrao) const {
    return m_lista.empty() ? padrao : m_lista.front();
}

void mensagens::acrescentar(std::string m) {
    m_lista.push_back(std::move(m));
}

documento novo(const char* raiz, const char* ns) {
    iniciar();
    documento d(xmlNewDoc(x("1.0")));
    if (!d) throw std::bad_alloc();
    xmlNode* r = xmlNewDocNode(d.get(), nullptr, x(raiz), nullptr);
    if (!r) throw std::bad_alloc();
    xmlDocSetRootElement(d.get(), r);
    xmlSetNs(r, xmlNewNs(r, x(ns), nullptr));
    return d;
}

documento ler(std::string_view bytes) {
    iniciar();
    const mensagens m;
    documento d(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NODICT));
    if (!d) throw std::logic_error("XML ilegível: " + m.primeira("documento vazio"));
    return d;
}

std::string escrever(xmlDoc* d, bool recuado) {
    xmlChar* buf = nullptr;
    int n = 0;
    xmlDocDumpFormatMemoryEnc(d, &buf, &n, "UTF-8", recuado ? 1 : 0);
    if (!buf) throw std::bad_alloc();
    std::string r(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    xmlFree(buf);
    return r;
}

xmlNode* filho(xmlNode* pai, const char* nome, const std::string& texto) {
    xmlNode* n = xmlNewTextChild(pai, pai->ns, x(nome), texto.empty() ? nullptr : x(texto));
    if (!n) throw std::bad_alloc();
    return n;
}

xmlNode* procurar(xmlNode* pai, const char* nome) {
    for (xmlNode* n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, x(nome))) return n;
    return nullptr;
}

}  // namespace velmora::xml
