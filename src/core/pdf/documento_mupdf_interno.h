#pragma once

// The MuPDF side of reading a PDF, shared by the files of this folder only: the context and
// document with their guards, a page's structured text read under a time limit, and a page
// rendered for OCR. MuPDF's types stay inside this folder.

#include <mupdf/fitz.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/arquivos.h"
#include "pdf/limites_interno.h"
#include "pdf/ocr.h"

namespace velmora::pdf_utils {

struct solta_contexto {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
struct solta_documento {
    fz_context* ctx;
    void operator()(fz_document* doc) const { fz_drop_document(ctx, doc); }
};
struct solta_texto {
    fz_context* ctx;
    void operator()(fz_stext_page* t) const { fz_drop_stext_page(ctx, t); }
};
using texto_pagina = std::unique_ptr<fz_stext_page, solta_texto>;
struct solta_pixmap {
    fz_context* ctx;
    void operator()(fz_pixmap* p) const { fz_drop_pixmap(ctx, p); }
};

/// True when the structured text holds no character at all.
bool sem_texto(const fz_stext_page& pagina);

/// What the readers of one PDF share, each on a thread of its own with its own MuPDF context
/// and document: the memory MuPDF may hold for the document, the time its reading may take,
/// and whether MuPDF had to repair the file.
struct leitura_compartilhada {
    leitura_compartilhada();

    std::shared_ptr<orcamento_memoria> memoria;
    const std::chrono::steady_clock::time_point inicio;
    /// The reading must end within this many milliseconds of `inicio`; set by the first
    /// reader from the pages, grown for every page read by OCR.
    std::atomic<std::int64_t> limite_ms{0};
    /// MuPDF rebuilt the file's cross-reference table (for any of the readers).
    std::atomic<bool> reparado{false};
};

class vigia;

/// How a document's pages are looked up: through the page tree loaded once (`carregado`), and
/// what this MuPDF's lookups then do to the page objects' references.
struct mapa_paginas {
    bool carregado = false;
    bool objeto_mantido = false;  ///< a lookup keeps the object it returns
    bool pagina_vaza = false;     ///< loading a page keeps its object once more than it lets go
};

/// An open PDF document. The file, the MuPDF context and the document live exactly as long
/// as the object, and are released in that order's reverse, on failure too. Every page is
/// read under the limits of its document: a page's own time, the document's time and memory.
class documento {
public:
    /// Opens the document, a reader of its own or, given `comum`, one more reader of a
    /// document already open (sharing its limits). A document MuPDF can open only after
    /// repairing it is read; throws erro naming the file when it cannot be read as a PDF
    /// (missing, not a PDF, damaged beyond repair, protected by a password).
    explicit documento(const std::string& caminho,
                       std::shared_ptr<leitura_compartilhada> comum = nullptr);
    ~documento();
    documento(const documento&) = delete;
    documento& operator=(const documento&) = delete;

    int paginas() const { return m_paginas; }
    fz_context* contexto() const { return ctx(); }
    const std::shared_ptr<leitura_compartilhada>& comum() const { return m_comum; }

    /// The structured text of page `i` (from 0); throws erro naming the file and the page,
    /// also when the page passed a limit.
    texto_pagina texto(int i, int flags) const;

    /// The largest image of page `i` in pixels, 0 when it shows none; throws as texto.
    double maior_imagem(int i) const;

    /// Page `i` rendered in grey at `dpi`; throws erro naming the page when it cannot be, or
    /// when its image would pass `limite_pixels`, or an image on it is damaged.
    ocr::imagem_cinza renderizar(int i, double dpi, double limite_pixels) const;

    /// The document's time grows by what reading one page by OCR may take.
    void contar_pagina_ocr() const;
    /// Seconds left of the document's time (0 when none are left).
    double segundos_restantes() const;
    /// Throws erro naming page `i` when the document's time is up.
    void conferir_prazo(int i) const;
    /// Whether MuPDF had to repair the file, in this reader or another of the same document.
    bool reparado() const { return m_comum->reparado.load(); }

    /// Throws erro "Não foi possível ler a página {i + 1} do PDF …: {porque}.".
    [[noreturn]] void falhar_pagina(int i, const std::string& porque) const;

private:
    fz_context* ctx() const { return m_ctx.get(); }

    struct operacao;
    std::chrono::steady_clock::time_point prazo() const;
    std::string tempo_esgotado() const;
    void conferir_reparo(int i, const fz_cookie& cookie) const;

    [[noreturn]] void falhar_pagina(int i, const char* porque) const;
    [[noreturn]] void falhar(const std::string& porque) const;

    std::string m_caminho;
    arquivos::arquivo m_arquivo;
    std::shared_ptr<leitura_compartilhada> m_comum;
    // Declared before the context, which it outlives: MuPDF frees the context through it.
    std::unique_ptr<alocador> m_alocador;
    std::unique_ptr<fz_context, solta_contexto> m_ctx;
    std::unique_ptr<fz_document, solta_documento> m_doc{nullptr, solta_documento{nullptr}};
    int m_paginas = 0;
    mapa_paginas m_mapa;
    mutable int m_paginas_desde_a_limpeza = 0;
    // After a repair: the object the file was cut in (-1 none), found once; the objects
    // found present, by number; the pages whose objects were all found.
    mutable std::optional<int> m_cortado;
    mutable std::vector<unsigned char> m_presentes;
    mutable std::set<int> m_paginas_inteiras;
    // Declared last: its thread, which may interrupt the allocator, ends first.
    std::unique_ptr<vigia> m_vigia;
};

}  // namespace velmora::pdf_utils
