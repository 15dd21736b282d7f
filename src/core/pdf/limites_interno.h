#pragma once

// The limits a PDF is read under, shared by the files of this folder only: the memory that
// MuPDF may hold for one document, enforced by MuPDF's own allocator, and what the image
// decoders under MuPDF (jbig2dec, libjpeg) report while a page is read, through this
// program's own handlers instead of standard error.

#include <mupdf/fitz.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace velmora::pdf_utils {

// What MuPDF may hold at once for one document, over all its readers: far above what a
// report or a scan of one needs (tens of megabytes), far below what a decode bomb asks for.
inline constexpr std::size_t LIMITE_MEMORIA = std::size_t{512} << 20;

// The largest image a page may show (a 600-dpi scan of an A3 page has 70 million pixels).
// A larger one is refused before anything decodes it.
inline constexpr double LIMITE_PIXELS_IMAGEM = 150e6;

/// MuPDF's warnings and errors kept off standard error, where MuPDF writes them by default:
/// what goes wrong reaches the user as this program's own message, and the warnings that
/// tell of a damaged image go to the page being read (escuta_imagens).
void calar_mensagens(fz_context* ctx);

/// The bytes that the MuPDF contexts of one document hold together, never more than a limit.
/// Safe to use from several threads.
class orcamento_memoria {
public:
    explicit orcamento_memoria(std::size_t limite) : m_limite(limite) {}

    /// Takes `n` more bytes; false, taking nothing, when that would pass the limit.
    bool reservar(std::size_t n);
    /// Gives back `n` bytes taken before.
    void devolver(std::size_t n);

    std::size_t limite() const { return m_limite; }
    /// The most bytes held at once so far.
    std::size_t pico() const { return m_pico.load(std::memory_order_relaxed); }

private:
    const std::size_t m_limite;
    std::atomic<std::size_t> m_em_uso{0};
    std::atomic<std::size_t> m_pico{0};
};

/// The allocator of one MuPDF context: every block MuPDF asks for is counted against the
/// document's budget, and refused past it, so that MuPDF fails with its own out-of-memory
/// error (and frees its caches first). The context must be used by one thread at a time,
/// as MuPDF requires; only interromper and retomar may be called from another thread.
class alocador {
public:
    explicit alocador(std::shared_ptr<orcamento_memoria> orcamento);
    ~alocador();
    alocador(const alocador&) = delete;
    alocador& operator=(const alocador&) = delete;

    /// The functions to give fz_new_context; this object must outlive the context.
    const fz_alloc_context* funcoes() const { return &m_funcoes; }

    /// From now on every allocation is refused: a page whose time is up stops at its next
    /// allocation, in the middle of decoding an image too.
    void interromper() { m_interrompido.store(true, std::memory_order_relaxed); }
    /// Allocations go on (the interrupted page is over).
    void retomar() { m_interrompido.store(false, std::memory_order_relaxed); }

    /// Whether an allocation was refused for the budget since the last call, which clears it.
    bool recusou_desde_a_ultima_vez();

    const orcamento_memoria& orcamento() const { return *m_orcamento; }

private:
    struct bloco;
    static void* alocar(void* eu, std::size_t n);
    static void* realocar(void* eu, void* p, std::size_t n);
    static void liberar(void* eu, void* p);
    bool tomar(std::size_t n);
    void soltar(std::size_t n);

    std::shared_ptr<orcamento_memoria> m_orcamento;
    fz_alloc_context m_funcoes;
    std::atomic<bool> m_interrompido{false};
    bool m_recusou = false;
    // Taken from the shared budget in large steps, so that two readers' allocations do not
    // all meet on one shared counter; `m_em_uso` never passes `m_reservado`.
    std::size_t m_em_uso = 0;
    std::size_t m_reservado = 0;
};

/// What the image decoders under MuPDF reported on one thread during one page's reading.
struct ocorrencias_imagem {
    bool jbig2_grande = false;     ///< jbig2dec asked for a bitmap larger than any page image
    bool jpeg_danificado = false;  ///< libjpeg met damaged data and filled the gap with grey
    bool imagem_cortada = false;   ///< an image decoded short and MuPDF padded it
};

/// Collects, while it lives, what the image decoders report on the calling thread (one page
/// operation); a listener made while another lives on the thread takes over until it ends.
class escuta_imagens {
public:
    escuta_imagens();
    ~escuta_imagens();
    escuta_imagens(const escuta_imagens&) = delete;
    escuta_imagens& operator=(const escuta_imagens&) = delete;

    const ocorrencias_imagem& ocorrido() const { return m_ocorrido; }

    /// MuPDF's warning for an image that decoded short, told to the listener of this thread
    /// (there may be none).
    static void aviso_do_mupdf(const char* mensagem);

private:
    friend struct ganchos;
    ocorrencias_imagem m_ocorrido;
    escuta_imagens* m_anterior;
};

}  // namespace velmora::pdf_utils
