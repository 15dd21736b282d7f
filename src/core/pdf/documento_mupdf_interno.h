#pragma once

// The MuPDF side of reading a PDF, shared by the files of this folder only: the context and
// document with their guards, a page's structured text read under a time limit, and a page
// rendered for OCR. MuPDF's types stay inside this folder.

#include <mupdf/fitz.h>

#include <memory>
#include <string>

#include "base/arquivos.h"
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

class vigia;

/// An open PDF document. The file, the MuPDF context and the document live exactly as long
/// as the object, and are released in that order's reverse, on failure too.
class documento {
public:
    /// Opens the document; throws erro naming the file when it cannot be read as a PDF
    /// (missing, not a PDF, damaged, protected by a password).
    explicit documento(const std::string& caminho);
    ~documento();
    documento(const documento&) = delete;
    documento& operator=(const documento&) = delete;

    int paginas() const { return m_paginas; }
    fz_context* contexto() const { return ctx(); }

    /// The structured text of page `i` (from 0); throws erro naming the file and the page.
    texto_pagina texto(int i, int flags) const;

    /// The largest image of page `i` in pixels, 0 when it shows none; throws as texto.
    double maior_imagem(int i) const;

    /// Page `i` rendered in grey at `dpi`; throws erro naming the page when it cannot be, or
    /// when its image would pass `limite_pixels`.
    ocr::imagem_cinza renderizar(int i, double dpi, double limite_pixels) const;

    /// Throws erro "Não foi possível ler a página {i + 1} do PDF …: {porque}.".
    [[noreturn]] void falhar_pagina(int i, const std::string& porque) const;

private:
    fz_context* ctx() const { return m_ctx.get(); }

    [[noreturn]] void falhar_pagina(int i, const char* porque) const;
    [[noreturn]] void falhar(const std::string& porque) const;
    bool reparado() const;
    void conferir_integridade() const;

    std::string m_caminho;
    arquivos::arquivo m_arquivo;
    std::unique_ptr<fz_context, solta_contexto> m_ctx;
    std::unique_ptr<fz_document, solta_documento> m_doc{nullptr, solta_documento{nullptr}};
    int m_paginas = 0;
    std::unique_ptr<vigia> m_vigia;
};

}  // namespace velmora::pdf_utils
