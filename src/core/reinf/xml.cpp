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

escritor::escritor() {
    iniciar();
    m_buffer = xmlBufferCreateSize(8192);
    if (!m_buffer) throw std::bad_alloc();
    m_w = xmlNewTextWriterMemory(m_buffer, 0);
    if (!m_w) {
        xmlBufferFree(m_buffer);
        throw std::bad_alloc();
    }
    exigir(xmlTextWriterSetIndent(m_w, 1));
    exigir(xmlTextWriterSetIndentString(m_w, x("  ")));
    exigir(xmlTextWriterStartDocument(m_w, nullptr, "UTF-8", nullptr));
}

escritor::~escritor() {
    xmlFreeTextWriter(m_w);
    xmlBufferFree(m_buffer);
}

void escritor::exigir(int resultado) {
    if (resultado < 0) throw std::bad_alloc();
}

void escritor::abrir(const char* nome, const char* ns) {
    exigir(xmlTextWriterStartElementNS(m_w, nullptr, x(nome), ns ? x(ns) : nullptr));
}

void escritor::atributo(const char* nome, const std::string& valor) {
    exigir(xmlTextWriterWriteAttribute(m_w, x(nome), x(valor)));
}

void escritor::elemento(const char* nome, const std::string& texto) {
    exigir(xmlTextWriterWriteElement(m_w, x(nome), x(texto)));
}

void escritor::cru(std::string_view bytes) {
    exigir(xmlTextWriterWriteRawLen(m_w, reinterpret_cast<const xmlChar*>(bytes.data()),
                                    static_cast<int>(bytes.size())));
}

void escritor::fechar() {
    exigir(xmlTextWriterEndElement(m_w));
}

std::string escritor::concluir() {
    exigir(xmlTextWriterEndDocument(m_w));
    exigir(xmlTextWriterFlush(m_w));
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(m_buffer)),
                       static_cast<std::size_t>(xmlBufferLength(m_buffer)));
}

std::string_view sem_declaracao(std::string_view bytes) {
    if (bytes.starts_with("<?xml")) {
        const auto fim = bytes.find("?>");
        if (fim != std::string_view::npos) {
            bytes.remove_prefix(fim + 2);
            if (bytes.starts_with('\n')) bytes.remove_prefix(1);
        }
    }
    return bytes;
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
