#pragma once

// The libxml2 side of the declaration, shared by the files of this folder only: documents
// with their guard, reading and writing them, elements with text, and the messages libxml2
// gives. libxml2's types stay inside this folder.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::xml {

struct solta_documento {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using documento = std::unique_ptr<xmlDoc, solta_documento>;

/// Readies libxml2 once for the whole process; every function here calls it.
void iniciar();

/// The messages libxml2 reports on this thread while the object lives, one line each.
class mensagens {
public:
    mensagens();
    ~mensagens();
    mensagens(const mensagens&) = delete;
    mensagens& operator=(const mensagens&) = delete;
    const std::vector<std::string>& lista() const { return m_lista; }
    /// The first message, or `padrao` when there is none.
    std::string primeira(const std::string& padrao) const;
    /// For libxml2's callbacks.
    void acrescentar(std::string m);

private:
    std::vector<std::string> m_lista;
    void* m_anterior_ctx;
    xmlStructuredErrorFunc m_anterior;
};

/// A new document whose root is `raiz` in the default namespace `ns`.
documento novo(const char* raiz, const char* ns);

/// The document `bytes` hold, read without network access, entities or DTDs, blanks kept.
/// Throws std::logic_error: the program only reads XML it wrote itself.
documento ler(std::string_view bytes);

/// The document as UTF-8 bytes with its XML declaration; `recuado` indents elements that hold
/// only elements (what is already there, such as a signature, is written as it stands).
std::string escrever(xmlDoc* d, bool recuado);

/// A document written from its first byte to its last through libxml2's text writer, with no
/// tree built: the XML declaration, then elements indented as escrever(…, true) indents a
/// tree (two spaces a level, an element with text on one line). Throws std::bad_alloc when
/// libxml2 cannot write.
class escritor {
public:
    escritor();
    ~escritor();
    escritor(const escritor&) = delete;
    escritor& operator=(const escritor&) = delete;

    /// Opens an element; `ns`, when given, is its default namespace.
    void abrir(const char* nome, const char* ns = nullptr);
    void atributo(const char* nome, const std::string& valor);
    /// An element holding `texto`, escaped.
    void elemento(const char* nome, const std::string& texto);
    /// Bytes as they stand inside the open element (a document of its own, without its XML
    /// declaration): nothing is indented around them.
    void cru(std::string_view bytes);
    void fechar();
    /// Closes what is open and returns the document's bytes.
    std::string concluir();

private:
    void exigir(int resultado);
    xmlBufferPtr m_buffer = nullptr;
    xmlTextWriterPtr m_w = nullptr;
};

/// `bytes` without the XML declaration that starts them (and the line break after it).
std::string_view sem_declaracao(std::string_view bytes);

/// Appends an element named `nome` in the namespace of `pai`, holding `texto` (escaped).
xmlNode* filho(xmlNode* pai, const char* nome, const std::string& texto = {});

/// The first child element of `pai` named `nome`, or nullptr.
xmlNode* procurar(xmlNode* pai, const char* nome);

/// The text `s` as libxml2 takes it.
inline const xmlChar* x(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}
inline const xmlChar* x(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

}  // namespace velmora::xml
