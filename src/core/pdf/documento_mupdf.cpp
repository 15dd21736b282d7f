#include <mupdf/pdf.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/erro.h"
#include "base/texto.h"
#include "pdf/documento_mupdf_interno.h"

namespace velmora::pdf_utils {

namespace {

// ---------------------------------------------------------------------------------------
// MuPDF access. Every MuPDF call that can throw runs inside a small function with plain C
// locals only: no C++ exception may cross a fz_try, and its longjmp must skip no destructor.

void silenciar(void*, const char*) {}

/// The PDF read from `f`, or nullptr when MuPDF cannot make a document of it.
fz_document* abrir_documento(fz_context* ctx, std::FILE* f) noexcept {
    fz_stream* fluxo = nullptr;
    pdf_document* doc = nullptr;
    fz_var(fluxo);
    fz_var(doc);
    fz_try(ctx) {
        fluxo = fz_open_file_ptr_no_close(ctx, f);
        doc = pdf_open_document_with_stream(ctx, fluxo);
    }
    fz_always(ctx) fz_drop_stream(ctx, fluxo);
    fz_catch(ctx) return nullptr;
    return &doc->super;
}

/// 1 when the document opens only with a password, 0 when not, -1 when it cannot tell.
int pede_senha(fz_context* ctx, fz_document* doc) noexcept {
    int r = -1;
    fz_var(r);
    fz_try(ctx) r = fz_needs_password(ctx, doc) ? 1 : 0;
    fz_catch(ctx) return -1;
    return r;
}

/// The number of pages, or -1 when the page tree cannot be read.
int contar_paginas(fz_context* ctx, fz_document* doc) noexcept {
    int n = -1;
    fz_var(n);
    fz_try(ctx) n = fz_count_pages(ctx, doc);
    fz_catch(ctx) return -1;
    return n;
}

/// Whether page `i` (from 0) is a page object at all: a page tree may list pages whose
/// objects are missing from the file, which MuPDF would show as empty pages.
bool pagina_existe(fz_context* ctx, fz_document* doc, int i) noexcept {
    int r = 0;
    fz_var(r);
    fz_try(ctx) {
        pdf_obj* obj = pdf_lookup_page_obj(ctx, pdf_document_from_fz_document(ctx, doc), i);
        r = pdf_is_dict(ctx, obj) ? 1 : 0;
    }
    fz_catch(ctx) return false;
    return r != 0;
}

/// The structured text of page `i` (from 0), or nullptr when the page cannot be read or
/// `cookie` aborted its reading. The same as fz_new_stext_page_from_page, with a cookie.
fz_stext_page* ler_texto(fz_context* ctx, fz_document* doc, int i, int flags,
                         fz_cookie* cookie) noexcept {
    fz_page* pag = nullptr;
    fz_stext_page* texto = nullptr;
    fz_device* dispositivo = nullptr;
    fz_var(pag);
    fz_var(texto);
    fz_var(dispositivo);
    fz_stext_options opcoes = {};
    opcoes.flags = flags;
    fz_try(ctx) {
        pag = fz_load_page(ctx, doc, i);
        texto = fz_new_stext_page(ctx, fz_bound_page(ctx, pag));
        dispositivo = fz_new_stext_device(ctx, texto, &opcoes);
        fz_run_page_contents(ctx, pag, dispositivo, fz_identity, cookie);
        fz_close_device(ctx, dispositivo);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dispositivo);
        fz_drop_page(ctx, pag);
    }
    fz_catch(ctx) {
        fz_drop_stext_page(ctx, texto);
        return nullptr;
    }
    if (cookie->abort) {
        fz_drop_stext_page(ctx, texto);
        return nullptr;
    }
    return texto;
}

// A page whose content takes longer than this to read is refused: a few kilobytes of forms
// that each draw the next twice, thirty deep, would keep MuPDF busy for hours. A real page
// takes milliseconds.
constexpr auto LIMITE_POR_PAGINA = std::chrono::seconds(4);

/// The pixel count of the largest image that page `i` shows (0 when it shows none), or -1
/// when the page cannot be read. The images are only looked at, not decoded.
double maior_imagem(fz_context* ctx, fz_document* doc, int i) noexcept {
    fz_page* pag = nullptr;
    fz_stext_page* texto = nullptr;
    double maior = 0.0;
    fz_var(pag);
    fz_var(texto);
    fz_var(maior);
    fz_stext_options opcoes = {};
    opcoes.flags = FZ_STEXT_PRESERVE_IMAGES;
    fz_try(ctx) {
        pag = fz_load_page(ctx, doc, i);
        texto = fz_new_stext_page_from_page(ctx, pag, &opcoes);
        for (const fz_stext_block* b = texto->first_block; b; b = b->next)
            if (b->type == FZ_STEXT_BLOCK_IMAGE && b->u.i.image)
                maior = std::max(maior, static_cast<double>(b->u.i.image->w) *
                                            static_cast<double>(b->u.i.image->h));
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, texto);
        fz_drop_page(ctx, pag);
    }
    fz_catch(ctx) return -1.0;
    return maior;
}

/// The size in pixels of page `i` rendered at `escala` (pixels a point), or false when the
/// page cannot be read.
bool tamanho_renderizado(fz_context* ctx, fz_document* doc, int i, float escala, int& largura,
                         int& altura) noexcept {
    fz_page* pag = nullptr;
    fz_var(pag);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        pag = fz_load_page(ctx, doc, i);
        const fz_irect r =
            fz_round_rect(fz_transform_rect(fz_bound_page(ctx, pag), fz_scale(escala, escala)));
        largura = r.x1 - r.x0;
        altura = r.y1 - r.y0;
    }
    fz_always(ctx) fz_drop_page(ctx, pag);
    fz_catch(ctx) ok = false;
    return ok;
}

/// Page `i` rendered in grey at `escala`, or nullptr when it cannot be.
fz_pixmap* renderizar_cinza(fz_context* ctx, fz_document* doc, int i, float escala) noexcept {
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx) pix = fz_new_pixmap_from_page_number(ctx, doc, i, fz_scale(escala, escala),
                                                     fz_device_gray(ctx), 0);
    fz_catch(ctx) pix = nullptr;
    // A scan's page image is decoded for this one rendering, but MuPDF's store would keep it
    // (9 MB for an A4 page at 300 dpi) with every other page's until it held 256 MB: a reader
    // grew by that much a page, and every OCR reader has a store of its own.
    fz_empty_store(ctx);
    return pix;
}

constexpr const char* INVALIDO = "o arquivo não é um PDF válido ou está danificado";
constexpr const char* INCOMPLETO = "o arquivo está danificado ou incompleto";
constexpr const char* PAGINA_AUSENTE =
    "a página consta do índice do arquivo, mas não está nele (arquivo danificado)";
constexpr const char* COMPLEXA =
    "o conteúdo da página levou mais de 4 segundos para ser lido e a leitura foi "
    "interrompida (o desenho da página se repete sem fim?)";

}  // namespace

/// Watches the page being read and aborts it through its cookie once it has taken longer
/// than LIMITE_POR_PAGINA. One thread per open document, asleep while no page is read.
class vigia {
public:
    vigia() : m_thread([this] { vigiar(); }) {}
    ~vigia() {
        {
            std::lock_guard<std::mutex> trava(m_mutex);
            m_fim = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    vigia(const vigia&) = delete;
    vigia& operator=(const vigia&) = delete;

    /// Watches `cookie` from now on.
    void comecar(fz_cookie* cookie) {
        {
            std::lock_guard<std::mutex> trava(m_mutex);
            m_cookie = cookie;
            m_prazo = std::chrono::steady_clock::now() + LIMITE_POR_PAGINA;
        }
        m_cv.notify_one();
    }
    /// Stops watching; the cookie is no longer touched after this returns.
    void parar() {
        std::lock_guard<std::mutex> trava(m_mutex);
        m_cookie = nullptr;
    }

private:
    void vigiar() {
        std::unique_lock<std::mutex> trava(m_mutex);
        while (!m_fim) {
            if (!m_cookie) {
                m_cv.wait(trava);
            } else if (m_cv.wait_until(trava, m_prazo) == std::cv_status::timeout && m_cookie &&
                       std::chrono::steady_clock::now() >= m_prazo) {
                // NOTE: MuPDF reads the field while it runs the page; that is what it is for.
                m_cookie->abort = 1;
                m_cookie = nullptr;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    fz_cookie* m_cookie = nullptr;
    std::chrono::steady_clock::time_point m_prazo;
    bool m_fim = false;
    std::thread m_thread;
};

/// True when the structured text holds no character at all.
bool sem_texto(const fz_stext_page& pagina) {
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next)
        if (b->type == FZ_STEXT_BLOCK_TEXT)
            for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                if (l->first_char) return false;
    return true;
}

documento::documento(const std::string& caminho)
    : m_caminho(caminho), m_vigia(std::make_unique<vigia>()) {
    m_arquivo = arquivos::abrir_leitura(caminho, "Não foi possível abrir o PDF");
    m_ctx.reset(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    if (!m_ctx) falhar("memória insuficiente");
    // MuPDF reports to stderr by default; every failure reaches the user as erro instead.
    fz_set_error_callback(ctx(), silenciar, nullptr);
    fz_set_warning_callback(ctx(), silenciar, nullptr);
    m_doc = {abrir_documento(ctx(), m_arquivo.get()), solta_documento{ctx()}};
    if (!m_doc) falhar(INVALIDO);
    conferir_integridade();
    switch (pede_senha(ctx(), m_doc.get())) {
        case 0:
            break;
        case 1:
            falhar("o PDF é protegido por senha");
        default:
            falhar(INVALIDO);
    }
    m_paginas = contar_paginas(ctx(), m_doc.get());
    if (m_paginas < 0) falhar(INVALIDO);
    conferir_integridade();
}

documento::~documento() = default;

texto_pagina documento::texto(int i, int flags) const {
    // A page the file lists but does not hold is an error, never an empty page: a report
    // with pages missing would give a plausible, wrong result.
    if (!pagina_existe(ctx(), m_doc.get(), i)) falhar_pagina(i, PAGINA_AUSENTE);
    fz_cookie cookie = {};
    m_vigia->comecar(&cookie);
    texto_pagina t(ler_texto(ctx(), m_doc.get(), i, flags, &cookie), solta_texto{ctx()});
    m_vigia->parar();
    if (cookie.abort) falhar_pagina(i, COMPLEXA);
    if (!t || reparado()) falhar_pagina(i, INCOMPLETO);
    return t;
}

double documento::maior_imagem(int i) const {
    const double r = pdf_utils::maior_imagem(ctx(), m_doc.get(), i);
    if (r < 0 || reparado()) falhar_pagina(i, INCOMPLETO);
    return r;
}

ocr::imagem_cinza documento::renderizar(int i, double dpi, double limite_pixels) const {
    const auto escala = static_cast<float>(dpi / 72.0);
    int largura = 0, altura = 0;
    if (!tamanho_renderizado(ctx(), m_doc.get(), i, escala, largura, altura) || reparado())
        falhar_pagina(i, INCOMPLETO);
    if (static_cast<double>(largura) * altura > limite_pixels || largura <= 0 || altura <= 0)
        falhar_pagina(i, "a página é grande demais para o OCR (" + std::to_string(largura) + " × " +
                             std::to_string(altura) + " pixels)");
    std::unique_ptr<fz_pixmap, solta_pixmap> pix(renderizar_cinza(ctx(), m_doc.get(), i, escala),
                                                 solta_pixmap{ctx()});
    if (!pix || reparado()) falhar_pagina(i, INCOMPLETO);
    ocr::imagem_cinza r;
    r.dpi = dpi;
    r.largura = fz_pixmap_width(ctx(), pix.get());
    r.altura = fz_pixmap_height(ctx(), pix.get());
    const std::size_t passo = static_cast<std::size_t>(fz_pixmap_stride(ctx(), pix.get()));
    const unsigned char* p = fz_pixmap_samples(ctx(), pix.get());
    r.pixels.resize(static_cast<std::size_t>(r.largura) * static_cast<std::size_t>(r.altura));
    for (std::size_t y = 0; y < static_cast<std::size_t>(r.altura); ++y)
        std::copy_n(p + y * passo, r.largura,
                    r.pixels.begin() + static_cast<std::ptrdiff_t>(y * r.largura));
    return r;
}

void documento::falhar_pagina(int i, const std::string& porque) const {
    throw erro("Não foi possível ler a página " + std::to_string(i + 1) + " do PDF '" + m_caminho +
               "': " + porque + ".");
}

void documento::falhar_pagina(int i, const char* porque) const {
    throw erro("Não foi possível ler a página " + std::to_string(i + 1) + " do PDF '" +
               texto::seguro(m_caminho) + "': " + porque + ".");
}

void documento::falhar(const std::string& porque) const {
    throw erro("Não foi possível abrir o PDF '" + texto::seguro(m_caminho) + "': " + porque + ".");
}

bool documento::reparado() const {
    return pdf_was_repaired(ctx(), pdf_document_from_fz_document(ctx(), m_doc.get())) != 0;
}

// NOTE: MuPDF rebuilds a PDF whose cross-reference table is broken or missing, and a
// truncated file comes back with its last pages gone and no error. A report with pages
// missing would give a plausible, wrong result, so a rebuilt document is refused; MuPDF
// may rebuild on opening or later, when a page reaches a broken object.
void documento::conferir_integridade() const {
    if (reparado()) falhar(INCOMPLETO);
}

}  // namespace velmora::pdf_utils
