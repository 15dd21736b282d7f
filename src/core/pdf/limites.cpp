#include "pdf/limites_interno.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <jbig2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// MuPDF hands image data to jbig2dec and libjpeg itself; what those libraries do is reached
// by the linker options of src/core/CMakeLists.txt, which route MuPDF's calls of
// jbig2_ctx_new_imp and jpeg_std_error through the two __wrap_ functions below.

namespace velmora::pdf_utils {

namespace {

// The share of the budget a context takes or gives back at a time: a few per page at most,
// where MuPDF allocates thousands of small blocks.
constexpr std::size_t PASSO_RESERVA = std::size_t{1} << 20;

// The largest block jbig2dec may have: a bitmap of the largest image a page may show, one
// bit a pixel. jbig2dec decodes a region of any size declared in the image's data, from a
// few bytes, pixel after pixel without calling anything: bounding the bitmap is what bounds
// the time (about a second for this many pixels).
constexpr std::size_t LIMITE_BLOCO_JBIG2 = static_cast<std::size_t>(LIMITE_PIXELS_IMAGEM / 8) + 64;

thread_local escuta_imagens* g_escuta = nullptr;

void calar(void*, const char*) {}

void avisar(void*, const char* mensagem) {
    escuta_imagens::aviso_do_mupdf(mensagem);
}

}  // namespace

void calar_mensagens(fz_context* ctx) {
    fz_set_error_callback(ctx, calar, nullptr);
    fz_set_warning_callback(ctx, avisar, nullptr);
}

// ---------------------------------------------------------------------------------------
// The budget

bool orcamento_memoria::reservar(std::size_t n) {
    std::size_t atual = m_em_uso.load(std::memory_order_relaxed);
    do {
        if (n > m_limite - atual) return false;
    } while (!m_em_uso.compare_exchange_weak(atual, atual + n, std::memory_order_relaxed));
    const std::size_t novo = atual + n;
    std::size_t pico = m_pico.load(std::memory_order_relaxed);
    while (novo > pico && !m_pico.compare_exchange_weak(pico, novo, std::memory_order_relaxed)) {
    }
    return true;
}

void orcamento_memoria::devolver(std::size_t n) {
    m_em_uso.fetch_sub(n, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// The allocator: each block carries its size ahead of it, in a header that keeps the
// block's alignment that of malloc.

struct alignas(std::max_align_t) alocador::bloco {
    std::size_t tamanho;
};

alocador::alocador(std::shared_ptr<orcamento_memoria> orcamento)
    : m_orcamento(std::move(orcamento)), m_funcoes{this, alocar, realocar, liberar} {}

alocador::~alocador() {
    m_orcamento->devolver(m_reservado);
}

bool alocador::recusou_desde_a_ultima_vez() {
    const bool r = m_recusou;
    m_recusou = false;
    return r;
}

bool alocador::tomar(std::size_t n) {
    if (n <= m_reservado - m_em_uso) {
        m_em_uso += n;
        return true;
    }
    const std::size_t falta = n - (m_reservado - m_em_uso);
    std::size_t passo = std::max(falta, PASSO_RESERVA);
    if (!m_orcamento->reservar(passo)) {
        // Near the limit the last step may still fit exactly.
        passo = falta;
        if (!m_orcamento->reservar(passo)) {
            m_recusou = true;
            return false;
        }
    }
    m_reservado += passo;
    m_em_uso += n;
    return true;
}

void alocador::soltar(std::size_t n) {
    m_em_uso -= n;
    if (m_reservado - m_em_uso > 2 * PASSO_RESERVA) {
        const std::size_t sobra = m_reservado - m_em_uso - PASSO_RESERVA;
        m_orcamento->devolver(sobra);
        m_reservado -= sobra;
    }
}

void* alocador::alocar(void* eu, std::size_t n) {
    auto* a = static_cast<alocador*>(eu);
    if (a->m_interrompido.load(std::memory_order_relaxed)) return nullptr;
    if (n > std::numeric_limits<std::size_t>::max() - sizeof(bloco)) return nullptr;
    if (!a->tomar(n)) return nullptr;
    auto* b = static_cast<bloco*>(std::malloc(sizeof(bloco) + n));
    if (!b) {
        a->soltar(n);
        return nullptr;
    }
    b->tamanho = n;
    return b + 1;
}

void* alocador::realocar(void* eu, void* p, std::size_t n) {
    auto* a = static_cast<alocador*>(eu);
    if (!p) return alocar(eu, n);
    bloco* b = static_cast<bloco*>(p) - 1;
    const std::size_t antes = b->tamanho;
    if (n > antes) {
        if (a->m_interrompido.load(std::memory_order_relaxed)) return nullptr;
        if (n > std::numeric_limits<std::size_t>::max() - sizeof(bloco)) return nullptr;
        if (!a->tomar(n - antes)) return nullptr;
    }
    auto* novo = static_cast<bloco*>(std::realloc(b, sizeof(bloco) + n));
    if (!novo) {
        // The old block is untouched, and so is what it holds of the budget.
        if (n > antes) a->soltar(n - antes);
        return nullptr;
    }
    if (n < antes) a->soltar(antes - n);
    novo->tamanho = n;
    return novo + 1;
}

void alocador::liberar(void* eu, void* p) {
    if (!p) return;
    bloco* b = static_cast<bloco*>(p) - 1;
    static_cast<alocador*>(eu)->soltar(b->tamanho);
    std::free(b);
}

// ---------------------------------------------------------------------------------------
// What the decoders report

escuta_imagens::escuta_imagens() : m_anterior(g_escuta) {
    g_escuta = this;
}

escuta_imagens::~escuta_imagens() {
    g_escuta = m_anterior;
}

void escuta_imagens::aviso_do_mupdf(const char* mensagem) {
    // MuPDF fills the rest of an image whose data ended early (damaged, cut, or its
    // decoder failed) with blank samples and draws it: a scan would lose its lines unseen.
    if (g_escuta && std::strcmp(mensagem, "padding truncated image") == 0)
        g_escuta->m_ocorrido.imagem_cortada = true;
}

struct ganchos {
    static void jbig2_grande() {
        if (g_escuta) g_escuta->m_ocorrido.jbig2_grande = true;
    }
    static void jpeg_danificado() {
        if (g_escuta) g_escuta->m_ocorrido.jpeg_danificado = true;
    }
};

namespace {

// jbig2dec allocates through the allocator MuPDF gives it; these stand in front of MuPDF's
// own functions, the same for every context, which are kept on first sight.
using funcao_alocar = void* (*)(Jbig2Allocator*, std::size_t);
using funcao_realocar = void* (*)(Jbig2Allocator*, void*, std::size_t);
std::atomic<funcao_alocar> g_alocar_do_mupdf{nullptr};
std::atomic<funcao_realocar> g_realocar_do_mupdf{nullptr};

void* alocar_jbig2(Jbig2Allocator* a, std::size_t n) {
    if (n > LIMITE_BLOCO_JBIG2) {
        ganchos::jbig2_grande();
        return nullptr;
    }
    return g_alocar_do_mupdf.load(std::memory_order_relaxed)(a, n);
}

void* realocar_jbig2(Jbig2Allocator* a, void* p, std::size_t n) {
    if (n > LIMITE_BLOCO_JBIG2) {
        ganchos::jbig2_grande();
        return nullptr;
    }
    return g_realocar_do_mupdf.load(std::memory_order_relaxed)(a, p, n);
}

void jpeg_emitir(j_common_ptr cinfo, int nivel) {
    if (nivel >= 0) return;  // trace messages
    jpeg_error_mgr* e = cinfo->err;
    switch (e->msg_code) {
        // An unknown JFIF revision, a broken colour profile: every pixel is still decoded.
        case JWRN_JFIF_MAJOR:
        case JWRN_BOGUS_ICC:
            break;
        default:
            // Damaged coded data or an early end: libjpeg goes on, and what it could not
            // decode comes out grey or garbled.
            // NOTE: "extraneous bytes before marker" is one of them. Some encoders pad their
            // data harmlessly, but data garbled in the middle decodes into other codes and
            // shows up only as bytes left over at the end, in the same words.
            ganchos::jpeg_danificado();
    }
    ++e->num_warnings;
}

void jpeg_calar(j_common_ptr) {}

}  // namespace

}  // namespace velmora::pdf_utils

extern "C" {

Jbig2Ctx* __real_jbig2_ctx_new_imp(Jbig2Allocator* allocator, Jbig2Options options,
                                   Jbig2GlobalCtx* global_ctx, Jbig2ErrorCallback error_callback,
                                   void* error_callback_data, int jbig2_version_major,
                                   int jbig2_version_minor);
jpeg_error_mgr* __real_jpeg_std_error(jpeg_error_mgr* err);

/// jbig2dec's context, with every allocation bounded as alocar_jbig2 says.
Jbig2Ctx* __wrap_jbig2_ctx_new_imp(Jbig2Allocator* allocator, Jbig2Options options,
                                   Jbig2GlobalCtx* global_ctx, Jbig2ErrorCallback error_callback,
                                   void* error_callback_data, int jbig2_version_major,
                                   int jbig2_version_minor) {
    using namespace velmora::pdf_utils;
    if (allocator && allocator->alloc != alocar_jbig2) {
        funcao_alocar esperado = nullptr;
        g_alocar_do_mupdf.compare_exchange_strong(esperado, allocator->alloc);
        funcao_realocar esperado_r = nullptr;
        g_realocar_do_mupdf.compare_exchange_strong(esperado_r, allocator->realloc);
        // NOTE: only MuPDF calls jbig2dec here, always with the same two functions; an
        // allocator of any other shape is left as it is rather than sent to the wrong one.
        if (g_alocar_do_mupdf.load() == allocator->alloc &&
            g_realocar_do_mupdf.load() == allocator->realloc) {
            allocator->alloc = alocar_jbig2;
            allocator->realloc = realocar_jbig2;
        }
    }
    return __real_jbig2_ctx_new_imp(allocator, options, global_ctx, error_callback,
                                    error_callback_data, jbig2_version_major, jbig2_version_minor);
}

/// libjpeg's error manager, its messages told to this program instead of standard error.
jpeg_error_mgr* __wrap_jpeg_std_error(jpeg_error_mgr* err) {
    __real_jpeg_std_error(err);
    err->emit_message = velmora::pdf_utils::jpeg_emitir;
    err->output_message = velmora::pdf_utils::jpeg_calar;
    return err;
}
}
