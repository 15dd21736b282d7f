// Reading .xlsx: the zip is opened with libzip and each XML part is streamed through expat
// in blocks, so memory follows the table read, not the size of the sheet's XML.

#include <expat.h>
#include <zip.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <system_error>

#include "base/erro.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha_interno.h"

namespace velmora::leitor_planilha::detalhe {

namespace {

// Transitional namespaces (what Excel, LibreOffice and openpyxl write) and the strict ones.
constexpr std::string_view NS_PLANILHA =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view NS_PLANILHA_ESTRITO = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view NS_RELACAO =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view NS_RELACAO_ESTRITO =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
// The .rels parts use this one namespace in both the transitional and the strict variant, so it
// has no strict twin above.
constexpr std::string_view NS_PACOTE =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Must be the character given to XML_ParserCreateNS and the one separar() looks for; changing it
// in one place would leave names unsplit and no element would match.
constexpr XML_Char SEPARADOR_NS = '|';
// An int because XML_GetBuffer and XML_ParseBuffer take int lengths; it is also the largest count
// that one zip_fread can return here.
constexpr int BLOCO = 64 * 1024;
// The XML parts of a real workbook stay far below this; past it the zip is a bomb.
constexpr std::uint64_t MAX_PARTE = 256ull << 20;

// Zip entry names carry no leading slash, so these paths have none either; resolver() returns
// names in the same form.
const std::string PARTE_PASTA = "xl/workbook.xml";
const std::string PARTE_RELACOES = "xl/_rels/workbook.xml.rels";
// Base for relative targets. The closing slash matters, since resolver() joins it to the target by
// plain concatenation.
const std::string DIRETORIO_PASTA = "xl/";

// The readers skip elements for which this is false, so extension elements in foreign namespaces
// cannot be mistaken for cells or sheets of the same local name.
bool da_planilha(std::string_view ns) {
    return ns == NS_PLANILHA || ns == NS_PLANILHA_ESTRITO;
}

// ---------------------------------------------------------------------------------------
// Streaming XML

struct nome_xml {
    // Both views point into the name string that expat passed to the handler, so they must not be
    // kept after the callback returns.
    std::string_view ns;
    std::string_view local;
};

// Expat gives "uri|local". A local name cannot hold the separator, so the last one splits.
nome_xml separar(const XML_Char* nome) {
    const std::string_view s(nome);
    const auto p = s.rfind(SEPARADOR_NS);
    // Expat reports a name without a namespace with no separator at all, which gives an empty ns
    // here.
    if (p == std::string_view::npos) return {{}, s};
    return {s.substr(0, p), s.substr(p + 1)};
}

// The value of an attribute without namespace ("r", "t", "s"), or nullptr.
const XML_Char* atributo(const XML_Char** atts, std::string_view nome) {
    // Expat passes attributes as name, value, name, value and ends the array with a null name. The
    // comparison covers the full name, so a namespaced "uri|id" does not match a plain "id".
    for (; *atts; atts += 2)
        if (nome == *atts) return atts[1];
    return nullptr;
}

// The value of the relationship id attribute (r:id, under either namespace), or nullptr.
const XML_Char* atributo_id_relacao(const XML_Char** atts) {
    // The prefix in the file can be anything, because expat has already replaced it with the URI.
    // An "id" without namespace has an empty ns and is passed over.
    for (; *atts; atts += 2) {
        const auto n = separar(*atts);
        if (n.local == "id" && (n.ns == NS_RELACAO || n.ns == NS_RELACAO_ESTRITO)) return atts[1];
    }
    return nullptr;
}

std::string_view aparar_ascii(std::string_view s) {
    // These four characters are exactly what XML counts as white space; a no-break space stays and
    // makes the value unreadable as a number.
    const auto espaco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && espaco(s.front())) s.remove_prefix(1);
    while (!s.empty() && espaco(s.back())) s.remove_suffix(1);
    return s;
}

// Reads the text as decimal digits, with outer white space allowed. The whole text must be used
// and the value must fit T: "12a", "-1" and "" give nullopt, and so does "4294967296" for a 32-bit
// T.
template <class T>
std::optional<T> inteiro_sem_sinal(std::string_view s) {
    s = aparar_ascii(s);
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// What is wrong with an XML part, in the user's language: expat's own texts are English.
std::string motivo_xml(XML_Error e) {
    switch (e) {
        case XML_ERROR_NO_MEMORY:
            return "memória insuficiente";
        case XML_ERROR_NO_ELEMENTS:
            return "a parte está vazia";
        case XML_ERROR_INVALID_TOKEN:
            return "caractere ou marcação inválida";
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            return "o texto termina no meio de uma marcação";
        case XML_ERROR_TAG_MISMATCH:
            return "uma marca de fechamento não corresponde à de abertura";
        case XML_ERROR_DUPLICATE_ATTRIBUTE:
            return "atributo repetido";
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            return "conteúdo depois do fim do documento";
        case XML_ERROR_UNDEFINED_ENTITY:
            return "entidade não declarada";
        case XML_ERROR_BAD_CHAR_REF:
            return "referência a um caractere inválido";
        case XML_ERROR_UNKNOWN_ENCODING:
        case XML_ERROR_INCORRECT_ENCODING:
            return "codificação de texto desconhecida ou incorreta";
        case XML_ERROR_MISPLACED_XML_PI:
        case XML_ERROR_XML_DECL:
            return "declaração XML inválida ou fora do lugar";
        case XML_ERROR_UNBOUND_PREFIX:
            return "prefixo de espaço de nomes não declarado";
        // Codes not listed above share this general text, so a message is produced for them too.
        default:
            return "estrutura inválida";
    }
}

// One consumer of an XML part's events; `profundidade` is 1 for the root element.
class leitor_parte {
public:
    // Virtual because callers work through leitor_parte references; the concrete readers gather
    // state across calls and are queried after the part ends.
    virtual ~leitor_parte() = default;
    // `atts` belongs to expat and is valid only during the call, so an implementation has to copy
    // the values it keeps.
    virtual void abrir(nome_xml nome, int profundidade, const XML_Char** atts) = 0;
    // Gets the same depth that abrir() got for this element, so both can test the same number.
    virtual void fechar(nome_xml nome, int profundidade) = 0;
    // Does nothing by default: the workbook, relationship and style readers take what they need
    // from attributes alone. The text may come in pieces, so an override must append.
    virtual void texto(std::string_view) {}
};

// An expat parser with namespace processing that refuses any DOCTYPE, so no entity is ever
// declared or expanded (billion laughs, external entities). Handlers never let an
// exception cross expat's C frames: it is kept and thrown again once expat has returned.
class analisador {
public:
    // Keeps references to the three arguments, so they must outlive the parser; pacote::analisar
    // holds it as a local for one part.
    analisador(leitor_parte& alvo, const std::string& caminho, const std::string& parte)
        : m_alvo(alvo),
          m_caminho(caminho),
          m_parte(parte),
          m_p(XML_ParserCreateNS(nullptr, SEPARADOR_NS)) {
        // The destructor does not run when a constructor throws, and at this point there is
        // nothing to free.
        if (!m_p) throw std::bad_alloc();
        // Expat hands this address back to the handlers as `u`, so the object must not move; that
        // is why copying is deleted below.
        XML_SetUserData(m_p, this);
        XML_SetElementHandler(m_p, &inicio, &fim);
        XML_SetCharacterDataHandler(m_p, &caracteres);
        XML_SetStartDoctypeDeclHandler(m_p, &doctype);
        // A second guard next to the DOCTYPE handler: an entity declaration that reaches expat
        // stops the parse in the same way.
        XML_SetEntityDeclHandler(m_p, &entidade);
        XML_SetParamEntityParsing(m_p, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~analisador() { XML_ParserFree(m_p); }
    analisador(const analisador&) = delete;
    analisador& operator=(const analisador&) = delete;

    // The memory is owned by expat. The order is buffer(), fill it, then alimentar() with the
    // count; a new buffer() call before that would give up the bytes.
    void* buffer(int n) {
        void* b = XML_GetBuffer(m_p, n);
        if (!b) throw std::bad_alloc();
        return b;
    }

    // Parses `n` bytes already placed in buffer(); `final` ends the document.
    void alimentar(int n, bool final) {
        // A stopped parser makes this return an error status too. That is why the kept exception
        // and the DOCTYPE flag are looked at first: otherwise an error raised by a reader would be
        // reported as invalid XML.
        const XML_Status st = XML_ParseBuffer(m_p, n, final ? XML_TRUE : XML_FALSE);
        if (m_falha) std::rethrow_exception(m_falha);
        if (m_doctype)
            falhar(m_caminho,
                   "a parte " + m_parte +
                       " traz uma declaração DOCTYPE ou ENTITY, que uma planilha não usa;"
                       " o arquivo foi recusado por segurança");
        if (st == XML_STATUS_ERROR)
            falhar(m_caminho, "XML inválido em " + m_parte + ", linha " +
                                  std::to_string(XML_GetCurrentLineNumber(m_p)) + " (" +
                                  motivo_xml(XML_GetErrorCode(m_p)) + ")");
    }

private:
    // XML_FALSE asks for a stop that cannot be resumed. Expat may still deliver a few events
    // afterwards, so the handlers test parado() before they do anything.
    void parar() { XML_StopParser(m_p, XML_FALSE); }
    bool parado() const { return m_falha || m_doctype; }

    static void XMLCALL inicio(void* u, const XML_Char* nome, const XML_Char** atts) {
        auto* a = static_cast<analisador*>(u);
        if (a->parado()) return;
        try {
            // Incremented before the call, so the root element is seen at depth 1 and its children
            // at 2.
            a->m_alvo.abrir(separar(nome), ++a->m_profundidade, atts);
        } catch (...) {
            a->m_falha = std::current_exception();
            a->parar();
        }
    }
    static void XMLCALL fim(void* u, const XML_Char* nome) {
        auto* a = static_cast<analisador*>(u);
        if (a->parado()) return;
        try {
            // Decremented after its value is passed, so the closing element gets its own depth and
            // the parent's depth is in force for what follows.
            a->m_alvo.fechar(separar(nome), a->m_profundidade--);
        } catch (...) {
            a->m_falha = std::current_exception();
            a->parar();
        }
    }
    static void XMLCALL caracteres(void* u, const XML_Char* s, int n) {
        auto* a = static_cast<analisador*>(u);
        if (a->parado()) return;
        try {
            // Expat gives a pointer and a length with no terminating zero, so the view has to be
            // built from both.
            a->m_alvo.texto(std::string_view(s, static_cast<std::size_t>(n)));
        } catch (...) {
            a->m_falha = std::current_exception();
            a->parar();
        }
    }
    static void XMLCALL doctype(void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* a = static_cast<analisador*>(u);
        if (a->parado()) return;
        // Just sets a flag and stops; the message is raised in alimentar(), once expat's frames
        // have been left.
        a->m_doctype = true;
        a->parar();
    }
    static void XMLCALL entidade(void* u, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
        auto* a = static_cast<analisador*>(u);
        if (a->parado()) return;
        a->m_doctype = true;
        a->parar();
    }

    leitor_parte& m_alvo;
    const std::string& m_caminho;
    const std::string& m_parte;
    XML_Parser m_p;
    int m_profundidade = 0;
    // Holds the first failure: after it is set parado() is true, so no later event reaches the
    // reader or replaces it.
    std::exception_ptr m_falha;
    bool m_doctype = false;
};

// ---------------------------------------------------------------------------------------
// The zip package

std::string motivo_zip(zip_error_t* e, const std::string& parte) {
    // Turns libzip's code into a message. Read and seek errors add the system's own reason, since
    // there the cause lies in the file access rather than in the zip's contents.
    switch (zip_error_code_zip(e)) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
            return "a planilha está protegida por senha";
        case ZIP_ER_COMPNOTSUPP:
            return "a parte " + parte + " usa um método de compressão que não é suportado";
        case ZIP_ER_MEMORY:
            return "memória insuficiente";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return "erro de leitura do arquivo (" +
                   motivo_sistema(
                       std::error_code(zip_error_code_system(e), std::generic_category())) +
                   ")";
        default:
            return "o arquivo está danificado ou incompleto (a parte " + parte +
                   " não pôde ser descompactada)";
    }
}

class pacote {
public:
    // Either leaves an open archive in m_z or does not complete, so the other methods use m_z
    // without a null test.
    explicit pacote(const std::string& caminho) : m_caminho(caminho) {
        int codigo = 0;
        m_z = zip_open(caminho.c_str(), ZIP_RDONLY, &codigo);
        if (m_z) return;
        zip_error_t e;
        // zip_open returns just a code. This call fills in the system error from the current
        // errno, so nothing that could change errno may come between the two.
        zip_error_init_with_code(&e, codigo);
        const int sistema = zip_error_code_system(&e);
        zip_error_fini(&e);
        switch (codigo) {
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
            case ZIP_ER_SEEK:
                // No break is needed after these calls, because falhar does not return.
                falhar(caminho, motivo_sistema(std::error_code(sistema, std::generic_category())));
            case ZIP_ER_MEMORY:
                falhar(caminho, "memória insuficiente");
            default:
                falhar(caminho,
                       "o arquivo está danificado ou incompleto (o zip não pôde ser aberto)");
        }
    }
    // Closes the archive without writing anything back, which suits a read-only open and has no
    // failure to report from a destructor.
    ~pacote() { zip_discard(m_z); }
    pacote(const pacote&) = delete;
    pacote& operator=(const pacote&) = delete;

    // Part names are case-insensitive in the package format; an exact match is tried first.
    std::optional<zip_uint64_t> localizar(const std::string& parte) const {
        zip_int64_t i = zip_name_locate(m_z, parte.c_str(), 0);
        if (i < 0) i = zip_name_locate(m_z, parte.c_str(), ZIP_FL_NOCASE);
        // A negative index means not found and is no error here: the caller decides whether the
        // part is required.
        if (i < 0) return std::nullopt;
        return static_cast<zip_uint64_t>(i);
    }

    // For parts that must exist: a missing one ends the read. Callers that can do without a part,
    // or want their own message, call localizar() first.
    void analisar(const std::string& parte, leitor_parte& alvo) {
        const auto i = localizar(parte);
        if (!i) falhar(m_caminho, "o arquivo está incompleto: falta a parte " + parte);
        analisar(*i, parte, alvo);
    }

    // NOTE: the size that the zip declares is not trusted; the inflated bytes are counted.
    void analisar(zip_uint64_t indice, const std::string& parte, leitor_parte& alvo) {
        zip_file_t* f = zip_fopen_index(m_z, indice, 0);
        if (!f) falhar(m_caminho, motivo_zip(zip_get_error(m_z), parte));
        // Closes the entry on the normal return and when falhar or a reader throws. The parser is
        // declared after it and is therefore destroyed before it.
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guarda(f, &zip_fclose);
        analisador a(alvo, m_caminho, parte);
        std::uint64_t total = 0;
        for (;;) {
            // Inflates straight into expat's buffer, so no block is copied. A read may return
            // fewer bytes than asked for; zero means the end of the part.
            const zip_int64_t n = zip_fread(f, a.buffer(BLOCO), BLOCO);
            // Must be tested before the cast below, which would turn a negative count into a huge
            // total.
            if (n < 0) falhar(m_caminho, motivo_zip(zip_file_get_error(f), parte));
            // Checked before the block is parsed. The limit is 256 * 1024 * 1024 = 268435456
            // bytes, or 4096 full blocks: a part of exactly that size passes, one byte more fails.
            total += static_cast<std::uint64_t>(n);
            if (total > MAX_PARTE)
                falhar(m_caminho,
                       "a parte " + parte +
                           " passa de 256 MiB quando descompactada; o arquivo parece adulterado");
            // The final call passes zero bytes and ends the document. That is when expat notices
            // an element left open or a part with no content, so the loop must not return before
            // it.
            a.alimentar(static_cast<int>(n), n == 0);
            if (n == 0) return;
        }
    }

private:
    const std::string& m_caminho;
    zip_t* m_z = nullptr;
};

// A relationship target as a part name: relative to `diretorio`, or absolute ("/xl/...");
// "%XX" escapes decoded and "." and ".." segments resolved. nullopt when it leaves the package.
std::optional<std::string> resolver(const std::string& diretorio, std::string_view alvo) {
    // With "xl/" as the directory, "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
    // "../a.xml" gives "a.xml", and "../../a.xml" gives nullopt.
    std::string bruto;
    if (alvo.starts_with('/'))
        bruto = alvo.substr(1);
    else
        bruto = diretorio + std::string(alvo);
    std::string decodificado;
    // Escapes are decoded before the path is split, so "%2E%2E" counts as ".." and "%2F" as a
    // slash in the loop below, and neither gets past the check for leaving the package.
    for (std::size_t i = 0; i < bruto.size(); ++i) {
        if (bruto[i] != '%') {
            decodificado += bruto[i];
            continue;
        }
        unsigned v = 0;
        // Two hexadecimal digits must follow. "%4" at the end fails on length, and "%4G" fails
        // because from_chars stops after one digit.
        if (i + 2 >= bruto.size() ||
            std::from_chars(bruto.data() + i + 1, bruto.data() + i + 3, v, 16).ptr !=
                bruto.data() + i + 3)
            return std::nullopt;
        decodificado += static_cast<char>(v);
        // Skips the two digits; the loop's own increment then steps past the percent sign.
        i += 2;
    }
    // The segments are views into `decodificado`, which must stay unchanged until they are joined.
    std::vector<std::string_view> partes;
    std::string_view resto = decodificado;
    while (!resto.empty()) {
        const auto p = resto.find('/');
        const auto seg = resto.substr(0, p);
        resto = p == std::string_view::npos ? std::string_view{} : resto.substr(p + 1);
        // Empty segments vanish, so "xl//a.xml" and "xl/./a.xml" both become "xl/a.xml".
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A ".." with nothing left to remove would climb above the package root.
            if (partes.empty()) return std::nullopt;
            partes.pop_back();
            continue;
        }
        partes.push_back(seg);
    }
    // Reached with no segment left for targets such as "/" or, from "xl/", "..": they name the
    // root, which is not a part.
    if (partes.empty()) return std::nullopt;
    std::string r;
    for (const auto& p : partes) r += (r.empty() ? "" : "/") + std::string(p);
    return r;
}

// OOXML escapes characters that XML cannot carry as "_xHHHH_" (UTF-16 code units):
// LibreOffice and Excel write a carriage return as "_x000D_", a literal "_x" as "_x005F_x".
std::string desescapar(std::string s) {
    // Ordinary text without the marker is returned as it came, with no second string built.
    if (s.find("_x") == std::string::npos) return s;
    // Reads one escape starting at `i`: seven characters, "_x", four hexadecimal digits and "_".
    // Anything else, such as "_x00G0_", gives nullopt and stays in the text as written.
    const auto unidade = [&s](std::size_t i) -> std::optional<char16_t> {
        if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
            return std::nullopt;
        unsigned v = 0;
        if (std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16).ptr != s.data() + i + 6)
            return std::nullopt;
        return static_cast<char16_t>(v);
    };
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto u = unidade(i);
        if (!u) {
            // Advances by one character, so an escape can still start inside a failed match:
            // "_x_x000D_" keeps "_x" and then decodes the rest.
            r += s[i++];
            continue;
        }
        // Moves past the whole escape, so decoded output is not read again: "_x005F_x000D_" gives
        // "_" for the first seven characters and copies "x000D_" after it, which yields the
        // literal "_x000D_".
        i += 7;
        char32_t c = *u;
        // A high surrogate needs the low one from the next escape. "_xD83D__xDE00_" gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600, one character from fourteen.
        if (c >= 0xD800 && c <= 0xDBFF) {
            const auto baixa = unidade(i);
            if (baixa && *baixa >= 0xDC00 && *baixa <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*baixa - 0xDC00);
                i += 7;
            } else {
                // A high surrogate without its pair becomes the replacement character. `i` is not
                // moved, so the next escape, if there is one, is decoded on its own.
                c = 0xFFFD;
            }
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0) {
            // A low surrogate by itself is not a character, and a zero would put a NUL in the
            // cell's text; both are replaced.
            c = 0xFFFD;
        }
        texto::anexar(r, c);
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// xl/workbook.xml and its relationships

struct aba_declarada {
    // Links a sheet name to its part: id_relacao is the key to look up in leitor_relacoes::por_id.
    std::string nome;
    std::string id_relacao;
};

// <workbook><workbookPr date1904="1"/><sheets><sheet name="Plan1" r:id="rId1"/>...
class leitor_pasta : public leitor_parte {
public:
    // Kept in document order, which ler_xlsx relies on to pick the first worksheet.
    std::vector<aba_declarada> abas;
    bool data1904 = false;

    void abrir(nome_xml n, int prof, const XML_Char** atts) override {
        if (!da_planilha(n.ns)) return;
        if (prof == 2 && n.local == "workbookPr") {
            const XML_Char* v = atributo(atts, "date1904");
            // Without the attribute the 1900 date system applies. Both spellings of an XML boolean
            // true are accepted.
            data1904 = v && (std::string_view(v) == "1" || std::string_view(v) == "true");
        } else if (prof == 2 && n.local == "sheets") {
            // Depth alone is not enough: another depth-2 element could hold a child called
            // "sheet", so its parent is remembered here.
            m_em_abas = true;
        } else if (prof == 3 && m_em_abas && n.local == "sheet") {
            const XML_Char* nome = atributo(atts, "name");
            const XML_Char* id = atributo_id_relacao(atts);
            // A missing attribute is stored as an empty string, so the sheet keeps its place;
            // ler_xlsx complains about the relationship if it comes to consider that sheet.
            abas.push_back({nome ? nome : "", id ? id : ""});
        }
    }
    void fechar(nome_xml n, int prof) override {
        if (prof == 2 && da_planilha(n.ns) && n.local == "sheets") m_em_abas = false;
    }

private:
    bool m_em_abas = false;
};

struct relacao {
    std::string tipo;
    std::string alvo;
    bool externa = false;
};

// <Relationships><Relationship Id="rId1" Type=".../worksheet" Target="worksheets/sheet1.xml"/>
class leitor_relacoes : public leitor_parte {
public:
    // Ordered by id as text, so "rId10" comes before "rId2". This is the order in which por_tipo()
    // searches.
    std::map<std::string, relacao> por_id;

    void abrir(nome_xml n, int prof, const XML_Char** atts) override {
        if (prof != 2 || n.ns != NS_PACOTE || n.local != "Relationship") return;
        const XML_Char* id = atributo(atts, "Id");
        const XML_Char* tipo = atributo(atts, "Type");
        const XML_Char* alvo = atributo(atts, "Target");
        const XML_Char* modo = atributo(atts, "TargetMode");
        if (!id) return;
        // For a repeated Id the last element wins.
        por_id.insert_or_assign(id, relacao{tipo ? tipo : "", alvo ? alvo : "",
                                            modo && std::string_view(modo) == "External"});
    }
    void fechar(nome_xml, int) override {}

    // The first internal relationship whose type ends in `sufixo` ("/styles").
    const relacao* por_tipo(std::string_view sufixo) const {
        // The end of the type is compared because the transitional and strict URIs begin
        // differently but share the last segment. External targets are skipped, as they name no
        // part of the zip.
        for (const auto& [id, r] : por_id)
            if (!r.externa && std::string_view(r.tipo).ends_with(sufixo)) return &r;
        return nullptr;
    }
};

// ---------------------------------------------------------------------------------------
// xl/styles.xml: which cell formats show a date

// <styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>
//             <cellXfs><xf numFmtId="164" .../></cellXfs>
class leitor_estilos : public leitor_parte {
public:
    // Per cellXfs index: whether the cell's number format shows a date.
    std::vector<bool> datas() const {
        // Resolves the formats after the whole part has been read, so the order of numFmts and
        // cellXfs in the file does not matter.
        std::vector<bool> r;
        r.reserve(m_formato_do_xf.size());
        for (const auto id : m_formato_do_xf) {
            // A code declared in the file takes precedence over the built-in meaning of the same
            // id.
            const auto it = m_codigos.find(id);
            r.push_back(it != m_codigos.end() ? codigo_de_data(it->second)
                                              : formato_embutido_de_data(id));
        }
        return r;
    }

    void abrir(nome_xml n, int prof, const XML_Char** atts) override {
        if (!da_planilha(n.ns)) return;
        if (prof == 2) {
            // cellStyleXfs holds xf elements as well, but falls under `outra`. Counting them would
            // shift the indexes that the cells' s attributes refer to.
            m_secao = n.local == "numFmts"   ? secao::formatos
                      : n.local == "cellXfs" ? secao::xfs
                                             : secao::outra;
        } else if (prof == 3 && m_secao == secao::formatos && n.local == "numFmt") {
            const XML_Char* id = atributo(atts, "numFmtId");
            const XML_Char* codigo = atributo(atts, "formatCode");
            const auto v = id ? inteiro_sem_sinal<std::uint32_t>(id) : std::nullopt;
            // An entry lacking a readable id or a code is left out, so a format that uses that id
            // is judged as a built-in one.
            if (v && codigo) m_codigos.insert_or_assign(*v, codigo);
        } else if (prof == 3 && m_secao == secao::xfs && n.local == "xf") {
            // An entry is added even when numFmtId is absent, because a cell refers to this list
            // by position.
            const XML_Char* id = atributo(atts, "numFmtId");
            // NOTE: a format id that does not read is taken as 0, the general format.
            m_formato_do_xf.push_back(id ? inteiro_sem_sinal<std::uint32_t>(id).value_or(0) : 0);
        }
    }
    void fechar(nome_xml n, int prof) override {
        if (prof == 2 && da_planilha(n.ns)) m_secao = secao::outra;
    }

private:
    enum class secao { outra, formatos, xfs };
    secao m_secao = secao::outra;
    std::map<std::uint32_t, std::string> m_codigos;
    // numFmtId by position in cellXfs; datas() returns its result in the same order.
    std::vector<std::uint32_t> m_formato_do_xf;
};

// ---------------------------------------------------------------------------------------
// xl/sharedStrings.xml

// <sst><si><t>Texto</t></si><si><r><t>Ri</t></r><r><t>co</t></r><rPh><t>ヨミ</t></rPh></si>
// The phonetic runs (rPh) are reading aids for East Asian text, not part of the value.
class leitor_textos : public leitor_parte {
public:
    // Also the bound for em() and compartilhado(), which do not check their index themselves.
    std::size_t quantos() const { return m_fins.size(); }
    std::string_view em(std::size_t i) const {
        // Each text starts where the one before it ends. For "Ri", "" and "co" the buffer is
        // "Rico" and the ends are 2, 2, 4: em(1) is empty, and em(2) starts at 2 and has length 2.
        const std::size_t inicio = i == 0 ? 0 : m_fins[i - 1];
        return std::string_view(m_dados).substr(inicio, m_fins[i] - inicio);
    }
    /// The text at `i` as a cell holds it: made on first use, then shared by every cell
    /// that refers to it.
    const texto_compartilhado& compartilhado(std::size_t i) const {
        // Sized once, on the first call after sharedStrings.xml has been read. No later resize
        // happens during the sheet, so references already returned stay valid.
        if (m_celulas.size() != m_fins.size()) m_celulas.resize(m_fins.size());
        // An empty slot means the text has not been made yet. leitor_aba handles empty texts
        // before it calls this.
        if (m_celulas[i].empty()) m_celulas[i] = texto_compartilhado(em(i));
        return m_celulas[i];
    }

    void abrir(nome_xml n, int prof, const XML_Char** /*atts*/) override {
        if (!da_planilha(n.ns)) return;
        if (prof == 2 && n.local == "si") {
            m_em_item = true;
            m_atual.clear();
        } else if (prof == 3 && m_em_item) {
            // Plain text sits in a t directly under si, rich text one level deeper inside r. An
            // rPh sets neither flag, so the t within it is not captured.
            if (n.local == "t")
                m_capturando = true;
            else if (n.local == "r")
                m_em_execucao = true;
        } else if (prof == 4 && m_em_execucao && n.local == "t") {
            m_capturando = true;
        }
    }
    void fechar(nome_xml n, int prof) override {
        if (!da_planilha(n.ns)) return;
        if (prof == 2 && n.local == "si") {
            m_em_item = false;
            // Decoded once over the joined text, because expat or the runs may have cut an escape
            // into pieces.
            m_dados += desescapar(std::move(m_atual));
            // A moved-from string has unspecified contents, so it is emptied explicitly.
            m_atual.clear();
            // Recorded even for an si without text. Skipping it would make later indexes point to
            // the wrong string.
            m_fins.push_back(m_dados.size());
        } else if (prof == 3 && m_em_item) {
            if (n.local == "t")
                m_capturando = false;
            else if (n.local == "r")
                m_em_execucao = false;
        } else if (prof == 4 && m_em_execucao && n.local == "t") {
            m_capturando = false;
        }
    }
    void texto(std::string_view s) override {
        // White space between elements arrives here too, and is dropped because no t is open.
        if (m_capturando) m_atual += s;
    }

private:
    // All strings in one buffer: a sheet with 100k distinct texts would otherwise make
    // 100k allocations before the first cell is read.
    std::string m_dados;
    // For each text, the offset in m_dados just past its last byte.
    std::vector<std::size_t> m_fins;
    // Mutable because compartilhado() is const yet fills it on demand; it runs parallel to m_fins.
    mutable std::vector<texto_compartilhado> m_celulas;
    std::string m_atual;
    bool m_em_item = false;
    bool m_em_execucao = false;
    bool m_capturando = false;
};

// ---------------------------------------------------------------------------------------
// The worksheet

enum class referencia { valida, invalida, fora_do_limite };

// "C5" as (row, column) from 1. Letters beyond XFD or a row beyond 1048576 are out of
// the limit; anything that is not letters then digits is invalid.
referencia ler_referencia(std::string_view r, std::uint32_t& linha, std::uint32_t& coluna) {
    std::size_t i = 0;
    std::uint64_t col = 0;
    for (; i < r.size(); ++i) {
        // Clears the bit that separates lower from upper case, so "c5" reads like "C5". Digits
        // fall below 'A' after this and end the letter run.
        const char c = static_cast<char>(r[i] & ~0x20);
        if (c < 'A' || c > 'Z') break;
        // Base 26 with A as 1: "XFD" is 24, then 24 * 26 + 6 = 630, then 630 * 26 + 4 = 16384.
        // Letters past the fourth are not added, so a long run cannot overflow; the length test
        // below refuses it anyway.
        if (i < 4) col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    }
    const std::size_t letras = i;
    std::uint64_t lin = 0;
    for (; i < r.size(); ++i) {
        if (r[i] < '0' || r[i] > '9') return referencia::invalida;
        // Stops adding after eight digits for the same reason; longer runs are refused by length.
        if (i - letras < 8) lin = lin * 10 + static_cast<std::uint64_t>(r[i] - '0');
    }
    const std::size_t digitos = r.size() - letras;
    // Form is judged before size: "C", "5" and "C0" are invalid, while a well-formed "XFE1" is
    // beyond the limit.
    if (letras == 0 || digitos == 0 || lin == 0) return referencia::invalida;
    if (letras > 3 || digitos > 7 || col > MAX_COLUNAS || lin > MAX_LINHAS)
        return referencia::fora_do_limite;
    // The outputs are written for a valid reference alone; otherwise the caller's position is
    // untouched.
    linha = static_cast<std::uint32_t>(lin);
    coluna = static_cast<std::uint32_t>(col);
    return referencia::valida;
}

// A number as stored: an integer literal ("6190") gives a whole number, anything else a
// double ("0.048", "1E-3"). nullopt for what is not a finite number.
std::optional<celula> ler_numero(std::string_view s) {
    s = aparar_ascii(s);
    if (s.starts_with('+')) s.remove_prefix(1);  // from_chars takes no plus sign
    // One plus sign has been removed, so a second one is refused here, as is a lone "+".
    if (s.empty() || s.front() == '+') return std::nullopt;
    const char* ini = s.data();
    const char* fim = ini + s.size();
    const auto sem_sinal = s.starts_with('-') ? s.substr(1) : s;
    // A value made of digits, with or without a minus, is tried as an integer first, which keeps
    // large identifiers exact where a double would round them above 2^53.
    if (!sem_sinal.empty() && sem_sinal.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t v = 0;
        const auto [p, ec] = std::from_chars(ini, fim, v);
        // Past the 64-bit range this test fails and the value is read as a double:
        // "9223372036854775808" becomes about 9.22E18.
        if (ec == std::errc{} && p == fim) return celula{v};
    }
    double d = 0.0;
    const auto [p, ec] = std::from_chars(ini, fim, d);
    // from_chars accepts "inf" and "nan", hence the isfinite test. "1E999" is out of range, and
    // "12abc" leaves characters unread.
    if (ec != std::errc{} || p != fim || !std::isfinite(d)) return std::nullopt;
    return celula{d};
}

// <worksheet><sheetData><row r="2"><c r="A2" t="s" s="1"><v>0</v></c>
//   <c r="B2" t="inlineStr"><is><t>texto</t></is></c><c r="C2"><f>B2*2</f><v>12</v></c>
// Depth tells where an element sits: sheetData 2, row 3, c 4, v/is 5, t/r 6, t in r 7.
class leitor_aba : public leitor_parte {
public:
    // The shared strings and styles must be complete before this is built, since cells refer to
    // both by index. All but the date list and the 1904 flag are held by reference and must
    // outlive the reader.
    leitor_aba(grade& g, const leitor_textos& textos, std::vector<bool> datas, bool data1904,
               const std::string& parte)
        : m_grade(g),
          m_textos(textos),
          m_datas(std::move(datas)),
          m_data1904(data1904),
          m_parte(parte) {}

    void abrir(nome_xml n, int prof, const XML_Char** atts) override {
        if (!da_planilha(n.ns)) return;
        // Depth and the flags work together: a level is acted on only inside the expected parent,
        // so rows or cells elsewhere in the part are ignored.
        switch (prof) {
            case 2:
                if (n.local == "sheetData") m_em_dados = true;
                break;
            case 3:
                if (m_em_dados && n.local == "row") abrir_linha(atts);
                break;
            case 4:
                if (m_em_linha && n.local == "c") abrir_celula(atts);
                break;
            case 5:
                if (!m_em_celula) break;
                // The formula element f sits at this depth too but sets no destination, so its
                // text is dropped and the stored result in v is what the cell gets.
                if (n.local == "v") {
                    m_tem_valor = true;
                    m_destino = &m_valor;
                } else if (n.local == "is") {
                    m_tem_inline = true;
                    m_em_inline = true;
                }
                break;
            case 6:
                if (!m_em_inline) break;
                // Phonetic runs (rPh) are at this depth as well; they set no flag, so their text
                // at depth 7 stays out.
                if (n.local == "t")
                    m_destino = &m_inline;
                else if (n.local == "r")
                    m_em_execucao = true;
                break;
            case 7:
                if (m_em_execucao && n.local == "t") m_destino = &m_inline;
                break;
            default:
                break;
        }
    }

    void fechar(nome_xml n, int prof) override {
        if (!da_planilha(n.ns)) return;
        switch (prof) {
            case 2:
                if (n.local == "sheetData") m_em_dados = false;
                break;
            case 3:
                if (m_em_linha && n.local == "row") m_em_linha = false;
                break;
            case 4:
                if (m_em_celula && n.local == "c") fechar_celula();
                break;
            case 5:
                // With no destination, the characters that follow, such as indentation, are
                // discarded until the next v or t opens.
                if (n.local == "v")
                    m_destino = nullptr;
                else if (n.local == "is")
                    m_em_inline = false;
                break;
            case 6:
                if (n.local == "t")
                    m_destino = nullptr;
                else if (n.local == "r")
                    m_em_execucao = false;
                break;
            case 7:
                if (n.local == "t") m_destino = nullptr;
                break;
            default:
                break;
        }
    }

    void texto(std::string_view s) override {
        // Appends because expat may deliver one value in several calls, for instance around an
        // entity or at a block edge.
        if (m_destino) m_destino->append(s);
    }

private:
    enum class tipo { numero, compartilhado, inline_, formula_texto, logico, erro, data };

    // Needs m_linha and m_coluna already set for the cell. letras_coluna counts columns from 0 and
    // the reader from 1, hence the subtraction.
    [[noreturn]] void falhar_celula(const std::string& porque) const {
        falhar(m_grade.caminho(), porque + " na célula " + letras_coluna(m_coluna - 1) +
                                      std::to_string(m_linha) + " de " + m_parte);
    }

    // <row r="5"> — a row without r follows the previous one.
    void abrir_linha(const XML_Char** atts) {
        m_em_linha = true;
        // So that a first cell without r lands in column 1.
        m_coluna = 0;
        if (const XML_Char* r = atributo(atts, "r")) {
            // Read as 64 bits so that a number beyond 32 bits still reaches the comparison with
            // the limit.
            const auto v = inteiro_sem_sinal<std::uint64_t>(r);
            if (!v || *v == 0 || *v > MAX_LINHAS)
                falhar(m_grade.caminho(), "número de linha inválido '" + std::string(r) + "' em " +
                                              m_parte +
                                              " (o limite de uma planilha é 1.048.576 linhas)");
            m_linha = static_cast<std::uint32_t>(*v);
        } else {
            ++m_linha;
        }
    }

    // <c r="C5" t="s" s="3"> — a cell without r takes the column after the previous one.
    void abrir_celula(const XML_Char** atts) {
        // The members are reused from cell to cell, so what the previous one left must be cleared
        // first; otherwise a cell without v would take on its neighbour's value.
        m_em_celula = true;
        m_valor.clear();
        m_inline.clear();
        m_tem_valor = m_tem_inline = m_em_inline = m_em_execucao = false;
        m_destino = nullptr;
        // A cell without a t attribute is a number.
        m_tipo = tipo::numero;
        m_e_data = false;
        const XML_Char* r = nullptr;
        const XML_Char* t = nullptr;
        const XML_Char* s = nullptr;
        // A single pass picks up the three attributes in whatever order they come.
        for (const XML_Char** a = atts; *a; a += 2) {
            if (std::strcmp(*a, "r") == 0)
                r = a[1];
            else if (std::strcmp(*a, "t") == 0)
                t = a[1];
            else if (std::strcmp(*a, "s") == 0)
                s = a[1];
        }
        if (r) {
            // Writes the position straight into the members. The cell's own r thus overrides the
            // row number, and later cells without r count on from here.
            switch (ler_referencia(r, m_linha, m_coluna)) {
                case referencia::valida:
                    break;
                case referencia::invalida:
                    falhar(m_grade.caminho(),
                           "referência de célula inválida '" + std::string(r) + "' em " + m_parte);
                case referencia::fora_do_limite:
                    falhar(m_grade.caminho(),
                           "a célula '" + std::string(r) + "' de " + m_parte +
                               " passa do limite de 1.048.576 linhas e 16.384 colunas"
                               " de uma planilha");
            }
        } else if (++m_coluna > MAX_COLUNAS) {
            falhar(m_grade.caminho(),
                   "uma linha de " + m_parte + " passa do limite de 16.384 colunas");
        }
        // Comes after the position is settled, because an unknown type is reported with the cell's
        // address.
        if (t) m_tipo = tipo_da_celula(t);
        if (s) {
            // NOTE: a style index past the table is taken as the general format.
            const auto i = inteiro_sem_sinal<std::uint64_t>(s);
            // Needs a readable index within the table. With no styles part the table is empty and
            // no numeric cell becomes a date.
            m_e_data = i && *i < m_datas.size() && m_datas[*i];
        }
    }

    // Compares the exact spelling and fails on an unknown type, rather than storing a value whose
    // meaning is unclear.
    tipo tipo_da_celula(std::string_view t) const {
        if (t == "n") return tipo::numero;
        if (t == "s") return tipo::compartilhado;
        if (t == "inlineStr") return tipo::inline_;
        if (t == "str") return tipo::formula_texto;
        if (t == "b") return tipo::logico;
        if (t == "e") return tipo::erro;
        if (t == "d") return tipo::data;
        falhar_celula("tipo de célula desconhecido '" + std::string(t) + "'");
    }

    void fechar_celula() {
        m_em_celula = false;
        m_destino = nullptr;
        // The value is built at the closing tag, when its text is complete. The reader counts from
        // 1 and the grid from 0: C5 goes to row 4, column 2.
        m_grade.por(m_linha - 1, m_coluna - 1, valor());
    }

    celula valor() const {
        switch (m_tipo) {
            case tipo::numero:
                return numerico();
            case tipo::compartilhado:
                return compartilhado();
            case tipo::inline_:
                // Takes the text from v when an inlineStr cell has no is element. An is that is
                // present but empty still wins and gives an empty cell.
                return texto_ou_vazia(m_tem_inline ? m_inline : m_valor);
            case tipo::formula_texto:
                return texto_ou_vazia(m_valor);
            case tipo::logico:
                return logico();
            case tipo::erro:
                return {};  // #N/A, #DIV/0! and the like hold no value
            case tipo::data:
                return data_iso();
        }
        // Reached only if m_tipo holds a value with no case above, as when one is added to the
        // enumeration and forgotten here.
        throw std::logic_error("leitor_aba: tipo de célula sem tratamento");
    }

    static celula texto_ou_vazia(const std::string& s) {
        // Empty text becomes an empty cell rather than a cell holding an empty string.
        if (s.empty()) return {};
        return celula{desescapar(s)};
    }

    celula numerico() const {
        // A styled cell with no value, or with white space alone, is empty and not an error.
        if (!m_tem_valor || aparar_ascii(m_valor).empty()) return {};
        auto v = ler_numero(m_valor);
        if (!v) falhar_celula("valor numérico inválido '" + texto::cortar(m_valor, 40) + "'");
        if (!m_e_data) return *std::move(v);
        // The 1904 date system counts from 1904-01-01, 1462 days after the 1900 system's day 0.
        const double serial = *velmora::numero(*v);
        // In a 1904 workbook serial 1 becomes 1463, which is 1904-01-02 in the 1900 system. The
        // style decides this for numeric cells alone; text under a date format stays text.
        return data_hora{m_data1904 ? serial + 1462.0 : serial};
    }

    celula compartilhado() const {
        if (!m_tem_valor || aparar_ascii(m_valor).empty()) return {};
        const auto i = inteiro_sem_sinal<std::uint64_t>(m_valor);
        // Guarantees the index range that em() and compartilhado() rely on. A workbook without
        // shared strings has a count of 0, so any index fails here.
        if (!i || *i >= m_textos.quantos())
            falhar_celula("o texto compartilhado nº '" + texto::cortar(aparar_ascii(m_valor), 40) +
                          "' não existe (há " + std::to_string(m_textos.quantos()) + ")");
        // Tested on the view, so nothing is stored for an empty text.
        if (m_textos.em(*i).empty()) return {};
        return celula{m_textos.compartilhado(*i)};
    }

    celula logico() const {
        const auto v = aparar_ascii(m_valor);
        if (v.empty()) return {};
        if (v == "1" || v == "true") return celula{true};
        if (v == "0" || v == "false") return celula{false};
        falhar_celula("valor lógico inválido '" + texto::cortar(v, 40) + "'");
    }

    celula data_iso() const {
        const auto v = aparar_ascii(m_valor);
        if (v.empty()) return {};
        // The 1904 shift is not applied here, because the text names the calendar date itself
        // instead of counting from a base day.
        const auto serial = serial_de_iso(v);
        if (!serial) falhar_celula("data inválida '" + texto::cortar(v, 40) + "'");
        return data_hora{*serial};
    }

    grade& m_grade;
    const leitor_textos& m_textos;
    // Indexed by the cell's s attribute; true where the format shows a date.
    const std::vector<bool> m_datas;
    const bool m_data1904;
    const std::string& m_parte;

    bool m_em_dados = false;
    bool m_em_linha = false;
    bool m_em_celula = false;
    bool m_em_inline = false;
    bool m_em_execucao = false;
    std::uint32_t m_linha = 0;   // from 1; 0 before the first row
    std::uint32_t m_coluna = 0;  // from 1; 0 before the row's first cell

    tipo m_tipo = tipo::numero;
    bool m_e_data = false;
    // Says that a v element was present, whatever its content.
    bool m_tem_valor = false;
    bool m_tem_inline = false;
    std::string m_valor;
    std::string m_inline;
    // Points to m_valor or m_inline while text is being collected, and is null the rest of the
    // time.
    std::string* m_destino = nullptr;
};

}  // namespace

// An empty nome_aba asks for the first worksheet. The order of reading matters: the workbook and
// relationships locate the sheet, then styles and shared strings are loaded, and the sheet comes
// last because its cells are resolved as they close.
void ler_xlsx(const std::string& caminho, grade& g, std::string_view nome_aba) {
    pacote p(caminho);

    // Looked up by hand rather than through analisar(), so a binary workbook or a zip of another
    // kind gets a fitting message instead of an incomplete-file one.
    const auto indice_pasta = p.localizar(PARTE_PASTA);
    if (!indice_pasta) {
        if (p.localizar("xl/workbook.bin"))
            falhar(caminho, "planilhas binárias (.xlsb) não são suportadas; salve-a como .xlsx");
        falhar(caminho,
               "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida: falta a parte " +
                   PARTE_PASTA);
    }
    leitor_pasta pasta;
    p.analisar(*indice_pasta, PARTE_PASTA, pasta);
    if (pasta.abas.empty()) falhar(caminho, "a pasta de trabalho não tem nenhuma aba");

    leitor_relacoes relacoes;
    p.analisar(PARTE_RELACOES, relacoes);

    // The first worksheet in the workbook's order, or the one named; chart sheets hold no
    // cells and are passed.
    const aba_declarada* aba = nullptr;
    const relacao* rel_aba = nullptr;
    for (const auto& a : pasta.abas) {
        // The name must match exactly, case included. Sheets passed over here do not have their
        // relationship checked.
        if (!nome_aba.empty() && a.nome != nome_aba) continue;
        const auto it = relacoes.por_id.find(a.id_relacao);
        if (it == relacoes.por_id.end())
            falhar(caminho, "a aba '" + a.nome + "' aponta para a relação '" + a.id_relacao +
                                "', que não existe em " + PARTE_RELACOES);
        // The leading slash matters: ".../chartsheet" also ends in "sheet", but not in
        // "/worksheet".
        if (std::string_view(it->second.tipo).ends_with("/worksheet")) {
            // These point into pasta.abas and relacoes.por_id, neither of which may change from
            // here on.
            aba = &a;
            rel_aba = &it->second;
            break;
        }
    }
    // aba is also null when the name belongs to a chart sheet, since that is passed over in the
    // loop.
    if (!aba && !nome_aba.empty())
        falhar(caminho, "a pasta de trabalho não tem a aba '" + std::string(nome_aba) + "'");
    if (!aba) falhar(caminho, "a pasta de trabalho não tem nenhuma aba de planilha");
    // An external target names something outside the zip, so it is treated like a path that cannot
    // be resolved.
    const auto parte_aba =
        rel_aba->externa ? std::nullopt : resolver(DIRETORIO_PASTA, rel_aba->alvo);
    if (!parte_aba)
        falhar(caminho,
               "a aba '" + aba->nome + "' aponta para um local inválido ('" + rel_aba->alvo + "')");
    // Looked up before styles and strings are loaded, so a missing sheet is reported without that
    // work; the index is reused for the final read.
    const auto indice_aba = p.localizar(*parte_aba);
    if (!indice_aba)
        falhar(caminho, "o arquivo está incompleto: falta a parte " + *parte_aba + " da aba '" +
                            aba->nome + "'");

    // Styles and shared strings are found through the relationships; files that leave them
    // out of the relationships still use the usual names.
    const auto parte_opcional = [&](std::string_view tipo, const std::string& padrao) {
        const relacao* r = relacoes.por_tipo(tipo);
        // The usual name is returned only if the zip has it. A part named by a relationship is not
        // checked here, so if it is missing analisar() reports the file as incomplete.
        if (!r) return p.localizar(padrao) ? std::optional<std::string>(padrao) : std::nullopt;
        auto nome = resolver(DIRETORIO_PASTA, r->alvo);
        if (!nome)
            falhar(caminho, "a relação '" + std::string(tipo.substr(1)) +
                                "' aponta para um local inválido ('" + r->alvo + "')");
        return nome;
    };
    // Left empty when there is no styles part, in which case numbers are stored as plain numbers.
    leitor_estilos estilos;
    if (const auto parte = parte_opcional("/styles", "xl/styles.xml")) p.analisar(*parte, estilos);
    leitor_textos textos;
    if (const auto parte = parte_opcional("/sharedStrings", "xl/sharedStrings.xml"))
        p.analisar(*parte, textos);

    g.nomear_aba(aba->nome);
    // datas() is called now that styles.xml has been read in full; an earlier call would give an
    // incomplete list.
    leitor_aba leitor(g, textos, estilos.datas(), pasta.data1904, *parte_aba);
    // Cells go into the grid as they close, so a failure midway leaves `g` with those read up to
    // that point.
    p.analisar(*indice_aba, *parte_aba, leitor);
}

}  // namespace velmora::leitor_planilha::detalhe
