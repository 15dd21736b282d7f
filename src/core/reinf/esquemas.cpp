#include "reinf/esquemas.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "reinf/xml_interno.h"

namespace velmora::esquemas_reinf {

// The schema files, as cmake/embutir.cmake builds them in.
extern const unsigned char ESQUEMA_R4020[];
extern const std::size_t ESQUEMA_R4020_TAMANHO;
extern const unsigned char ESQUEMA_XMLDSIG[];
extern const std::size_t ESQUEMA_XMLDSIG_TAMANHO;
extern const unsigned char ESQUEMA_LOTE[];
extern const std::size_t ESQUEMA_LOTE_TAMANHO;

namespace {

// The name by which the R-4020 schema imports the signature schema.
constexpr const char* XMLDSIG = "xmldsig-core-schema.xsd";

// While a schema is compiled, what it imports comes from the program, never from the disk or
// the network.
extern "C" xmlParserInputPtr carregar_embutido(const char* url, const char*,
                                               xmlParserCtxtPtr ctxt) {
    const std::size_t n = url ? std::strlen(url) : 0;
    const std::size_t m = std::strlen(XMLDSIG);
    if (n >= m && std::strcmp(url + n - m, XMLDSIG) == 0) {
        // NOTE: a copy, not a static buffer: libxml2 2.9 reads a static buffer that starts
        // with a byte order mark twice over, and the schema no longer parses.
        xmlParserInputBufferPtr buf = xmlParserInputBufferCreateMem(
            reinterpret_cast<const char*>(ESQUEMA_XMLDSIG),
            static_cast<int>(ESQUEMA_XMLDSIG_TAMANHO), XML_CHAR_ENCODING_NONE);
        return buf ? xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE) : nullptr;
    }
    return nullptr;
}

struct compilado {
    xmlSchemaPtr esquema = nullptr;
    std::string falha;
};

compilado compilar(const unsigned char* dados, std::size_t tamanho) {
    compilado c;
    const xml::mensagens m;
    const xmlExternalEntityLoader anterior = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(carregar_embutido);
    xmlSchemaParserCtxtPtr p =
        xmlSchemaNewMemParserCtxt(reinterpret_cast<const char*>(dados), static_cast<int>(tamanho));
    if (p) {
        c.esquema = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
    }
    xmlSetExternalEntityLoader(anterior);
    if (!c.esquema) c.falha = m.primeira("esquema ilegível");
    return c;
}

// Compiled once and kept for the life of the process; validation contexts share them.
const compilado& do_tipo(esquema e) {
    static std::once_flag uma_vez;
    static compilado r4020, lote;
    std::call_once(uma_vez, [] {
        xml::iniciar();
        r4020 = compilar(ESQUEMA_R4020, ESQUEMA_R4020_TAMANHO);
        lote = compilar(ESQUEMA_LOTE, ESQUEMA_LOTE_TAMANHO);
    });
    return e == esquema::r4020 ? r4020 : lote;
}

extern "C" void guardar(void* ctx, xmlError* e) {
    if (!ctx || !e) return;
    std::string m = e->message ? e->message : "erro de validação";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (e->line > 0) m = "linha " + std::to_string(e->line) + ": " + m;
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::move(m));
}

}  // namespace

validador::validador(esquema e) {
    const compilado& c = do_tipo(e);
    // The schemas are part of the program: one that does not compile is a broken build.
    if (!c.esquema) throw std::logic_error("esquema da EFD-Reinf não compilou: " + c.falha);
    m_contexto = xmlSchemaNewValidCtxt(c.esquema);
    if (!m_contexto) throw std::bad_alloc();
}

validador::~validador() {
    xmlSchemaFreeValidCtxt(static_cast<xmlSchemaValidCtxtPtr>(m_contexto));
}

std::vector<std::string> validador::problemas(std::string_view bytes) {
    // NOTE: the stream's parser takes no options, so a document type, which no event or batch
    // has, is refused before it could ask for an entity or an external subset.
    if (bytes.find("<!DOCTYPE") != std::string_view::npos)
        return {"documento com declaração DOCTYPE, que a EFD-Reinf não usa"};
    const auto v = static_cast<xmlSchemaValidCtxtPtr>(m_contexto);
    std::vector<std::string> r;
    const xml::mensagens leitura;  // what the parser says of a document it cannot read
    xmlSchemaSetValidStructuredErrors(v, guardar, &r);
    // NOTE: the stream takes the input buffer over and frees it.
    xmlParserInputBufferPtr entrada = xmlParserInputBufferCreateMem(
        bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (!entrada) throw std::bad_alloc();
    const int resultado =
        xmlSchemaValidateStream(v, entrada, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    xmlSchemaSetValidStructuredErrors(v, nullptr, nullptr);
    if (!leitura.lista().empty()) return {leitura.lista().front()};
    if (resultado != 0 && r.empty()) r.emplace_back("documento inválido");
    return r;
}

std::vector<std::string> problemas(std::string_view bytes, esquema e) {
    return validador(e).problemas(bytes);
}

}  // namespace velmora::esquemas_reinf
