#include "pdf/pdf_utils.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/arquivos.h"
#include "base/caminhos.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/saida.h"
#include "base/texto.h"
#include "pdf/ocr.h"

namespace velmora::pdf_utils {

namespace {

// Engine A's reader: characters whose tops differ by at most this share a line cluster.
constexpr double TOLERANCIA_VERTICAL = 3.0;
// Engine A's reader: a horizontal gap wider than this between two characters splits a word.
constexpr double TOLERANCIA_HORIZONTAL = 5.0;
// Both engines and both dumps: a word this close to the line's reference joins the line.
constexpr double TOLERANCIA_LINHA = 3.0;
// Engine A's tops: the baseline less this many font sizes, for every font. It is what MuPDF
// gives Helvetica's ascender (as a float), so text in Helvetica keeps the top MuPDF reports.
// NOTE: each font's own ascender would put three fonts on one baseline 3 points apart.
constexpr float ASCENDENTE = 1.075f;
// A gap wider than this many font sizes ends a word even without a blank glyph: about where
// MuPDF itself puts a blank, so words drawn one by one come apart as a reader sees them.
constexpr double FRACAO_BRANCO = 0.15;
// A character drawn again this close to an equal one (a fake bold) counts once: within half
// a point, and within 0.3 of its width, so that two narrow letters side by side stay two.
constexpr double NEGRITO_MAXIMO = 0.5;
constexpr double NEGRITO_LARGURA = 0.3;
// Engine B's visual lines: words whose baselines lie within this many font sizes (of the
// smaller word) share a line, and so do words whose boxes overlap by more than this share
// of the shorter one.
constexpr double FRACAO_BASE = 0.25;
constexpr double FRACAO_SOBREPOSICAO = 0.5;

// Engine A takes MuPDF's characters only, and MuPDF would otherwise insert a blank wherever
// it judges a gap wide, splitting words at gaps below the reader's horizontal tolerance.
constexpr int OPCOES_LAYOUT = FZ_STEXT_INHIBIT_SPACES;
// Engine B takes MuPDF's words as MuPDF forms them: blanks inserted at wide gaps (report
// fields drawn as separate text objects on one baseline come apart), ligatures expanded,
// white space turned into blanks, characters outside the page kept, lines not merged or
// reordered (MuPDF keeps the content order, which is what separates interleaved columns).
constexpr int OPCOES_MUPDF = 0;

const std::string SEPARADOR_DUMP(60, '=');

// Page images: an image larger than this (a 600-dpi scan of an A3 page has 70 million
// pixels) is refused before anything decodes it, and so is a page whose rendering for OCR
// would be larger than this many pixels (A4 at 300 dpi has 8.7 million).
constexpr double LIMITE_PIXELS_IMAGEM = 150e6;
constexpr double LIMITE_PIXELS_PAGINA = 40e6;
// OCR of one page (about 3 seconds on this kind of report) ends with an error past this.
constexpr double LIMITE_SEGUNDOS_OCR = 120.0;

// ---------------------------------------------------------------------------------------
// MuPDF access. Every MuPDF call that can throw runs inside a small function with plain C
// locals only: no C++ exception may cross a fz_try, and its longjmp must skip no destructor.

void silenciar(void*, const char*) {}

struct fecha_arquivo {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using arquivo = std::unique_ptr<std::FILE, fecha_arquivo>;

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
    fz_catch(ctx) return nullptr;
    return pix;
}

/// True when the structured text holds no character at all.
bool sem_texto(const fz_stext_page& pagina) {
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next)
        if (b->type == FZ_STEXT_BLOCK_TEXT)
            for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                if (l->first_char) return false;
    return true;
}

/// An open PDF document. The file, the MuPDF context and the document live exactly as long
/// as the object, and are released in that order's reverse, on failure too.
class documento {
public:
    explicit documento(const std::string& caminho) : m_caminho(caminho) {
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

    int paginas() const { return m_paginas; }
    fz_context* contexto() const { return ctx(); }

    /// The structured text of page `i` (from 0); throws erro naming the file and the page.
    texto_pagina texto(int i, int flags) const {
        // A page the file lists but does not hold is an error, never an empty page: a report
        // with pages missing would give a plausible, wrong result.
        if (!pagina_existe(ctx(), m_doc.get(), i)) falhar_pagina(i, PAGINA_AUSENTE);
        fz_cookie cookie = {};
        m_vigia.comecar(&cookie);
        texto_pagina t(ler_texto(ctx(), m_doc.get(), i, flags, &cookie), solta_texto{ctx()});
        m_vigia.parar();
        if (cookie.abort) falhar_pagina(i, COMPLEXA);
        if (!t || reparado()) falhar_pagina(i, INCOMPLETO);
        return t;
    }

    /// The largest image of page `i` in pixels, 0 when it shows none; throws as texto.
    double maior_imagem(int i) const {
        const double r = pdf_utils::maior_imagem(ctx(), m_doc.get(), i);
        if (r < 0 || reparado()) falhar_pagina(i, INCOMPLETO);
        return r;
    }

    /// Page `i` rendered in grey at `dpi`; throws erro naming the page when it cannot be, or
    /// when its image would pass `limite_pixels`.
    ocr::imagem_cinza renderizar(int i, double dpi, double limite_pixels) const {
        const auto escala = static_cast<float>(dpi / 72.0);
        int largura = 0, altura = 0;
        if (!tamanho_renderizado(ctx(), m_doc.get(), i, escala, largura, altura) || reparado())
            falhar_pagina(i, INCOMPLETO);
        if (static_cast<double>(largura) * altura > limite_pixels || largura <= 0 || altura <= 0)
            falhar_pagina(i, "a página é grande demais para o OCR (" + std::to_string(largura) +
                                 " × " + std::to_string(altura) + " pixels)");
        std::unique_ptr<fz_pixmap, solta_pixmap> pix(
            renderizar_cinza(ctx(), m_doc.get(), i, escala), solta_pixmap{ctx()});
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

    [[noreturn]] void falhar_pagina(int i, const std::string& porque) const {
        throw erro("Não foi possível ler a página " + std::to_string(i + 1) + " do PDF '" +
                   m_caminho + "': " + porque + ".");
    }

private:
    fz_context* ctx() const { return m_ctx.get(); }

    static constexpr const char* INVALIDO = "o arquivo não é um PDF válido ou está danificado";
    static constexpr const char* INCOMPLETO = "o arquivo está danificado ou incompleto";
    static constexpr const char* PAGINA_AUSENTE =
        "a página consta do índice do arquivo, mas não está nele (arquivo danificado)";
    static constexpr const char* COMPLEXA =
        "o conteúdo da página levou mais de 4 segundos para ser lido e a leitura foi "
        "interrompida (o desenho da página se repete sem fim?)";

    [[noreturn]] void falhar_pagina(int i, const char* porque) const {
        throw erro("Não foi possível ler a página " + std::to_string(i + 1) + " do PDF '" +
                   texto::seguro(m_caminho) + "': " + porque + ".");
    }

    [[noreturn]] void falhar(const std::string& porque) const {
        throw erro("Não foi possível abrir o PDF '" + texto::seguro(m_caminho) + "': " + porque +
                   ".");
    }

    bool reparado() const {
        return pdf_was_repaired(ctx(), pdf_document_from_fz_document(ctx(), m_doc.get())) != 0;
    }

    // NOTE: MuPDF rebuilds a PDF whose cross-reference table is broken or missing, and a
    // truncated file comes back with its last pages gone and no error. A report with pages
    // missing would give a plausible, wrong result, so a rebuilt document is refused; MuPDF
    // may rebuild on opening or later, when a page reaches a broken object.
    void conferir_integridade() const {
        if (reparado()) falhar(INCOMPLETO);
    }

    std::string m_caminho;
    arquivos::arquivo m_arquivo;
    std::unique_ptr<fz_context, solta_contexto> m_ctx;
    std::unique_ptr<fz_document, solta_documento> m_doc{nullptr, solta_documento{nullptr}};
    int m_paginas = 0;
    mutable vigia m_vigia;
};

// ---------------------------------------------------------------------------------------
// Words of a page.

/// A coordinate as a sort key. NaN (a degenerate text matrix can give one) sorts last, so
/// that every comparison below stays a strict weak order.
double chave(double v) {
    return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
}

/// texto::anexar with the common case inline: report text is mostly ASCII, and the
/// engines append every character of a page.
inline void anexar_caractere(std::string& s, char32_t c) {
    if (c < 0x80)
        s.push_back(static_cast<char>(c));
    else
        texto::anexar(s, c);
}

/// texto::e_espaco with the ASCII answer inline.
inline bool e_branco(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    return texto::e_espaco(c);
}

/// fz_rect_from_quad, the corners' smallest and largest x and y, without a call per
/// character. A NaN, or a zero whose sign the order of comparisons could flip, goes to
/// MuPDF's own function, so every result is exactly MuPDF's.
inline fz_rect caixa(const fz_quad& q) {
    const float v[8] = {q.ul.x, q.ur.x, q.ll.x, q.lr.x, q.ul.y, q.ur.y, q.ll.y, q.lr.y};
    for (float f : v)
        if (!(f < 0.0f || f > 0.0f)) return fz_rect_from_quad(q);  // NaN or ±0
    const auto menor = [](float a, float b, float c, float d) {
        return std::min(std::min(a, b), std::min(c, d));
    };
    const auto maior = [](float a, float b, float c, float d) {
        return std::max(std::max(a, b), std::max(c, d));
    };
    return {menor(v[0], v[1], v[2], v[3]), menor(v[4], v[5], v[6], v[7]),
            maior(v[0], v[1], v[2], v[3]), maior(v[4], v[5], v[6], v[7])};
}

/// Moves a character box's top to where the baseline and the font size put it: MuPDF takes
/// the top from each font's own ascender, so that text of one line in several fonts would
/// have several tops. Remembers the last font, since a page has few.
class topo_uniforme {
public:
    explicit topo_uniforme(fz_context* ctx) : m_ctx(ctx) {}

    /// The top of `ch`, whose box top (smallest y of its quad) is `topo_caixa`.
    double operator()(const fz_stext_char& ch, double topo_caixa) {
        if (ch.font != m_fonte) {
            m_fonte = ch.font;
            const float a = m_fonte ? fz_font_ascender(m_ctx, m_fonte) : 0.0f;
            m_fator = a > 0.0f && std::isfinite(a) ? double(ASCENDENTE) / double(a) : 1.0;
        }
        // The quad's upper edge lies ascender × the vertical scale above the baseline; scaled
        // to the common ascender, the top moves by the difference. Upright text only: a
        // rotated or mirrored glyph keeps its box top.
        const double acima = double(ch.quad.ul.y) - double(ch.origin.y);
        if (m_fator == 1.0 || !(acima < 0.0)) return topo_caixa;
        return topo_caixa + (m_fator - 1.0) * acima;
    }

private:
    fz_context* m_ctx;
    fz_font* m_fonte = nullptr;
    double m_fator = 1.0;
};

/// The page's characters in content order, with their boxes, tops and sizes.
void caracteres_da_pagina(fz_context* ctx, const fz_stext_page& pagina,
                          std::vector<caractere>& saida) {
    saida.clear();
    topo_uniforme topo(ctx);
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const fz_rect r = caixa(ch->quad);
                saida.push_back(
                    {static_cast<char32_t>(ch->c), r.x0, r.x1, topo(*ch, r.y0), ch->size});
            }
    }
}

/// Buffers that engine A's reader reuses from page to page.
struct rascunho_layout {
    std::vector<caractere> caracteres, ordenados;
    std::vector<double> topos;         // the page's distinct tops, ascending
    std::vector<std::uint32_t> grupo;  // each character's index in `topos`
    std::vector<std::size_t> posicao;  // where the next character of each top goes
    std::vector<palavra_layout> palavras;
};

bool topo_menor(const caractere& a, const caractere& b) {
    return chave(a.top) < chave(b.top);
}
bool x_menor(const caractere& a, const caractere& b) {
    return chave(a.x0) < chave(b.x0);
}

/// `r.caracteres` in order of top, equal tops keeping their content order: exactly what a
/// stable sort by top gives. A page has few distinct tops (one or two per visual line)
/// against thousands of characters, so the characters are counted into one bucket per top
/// instead of merge-sorted: a pass, and a short binary search per run of equal tops.
void ordenar_por_topo(rascunho_layout& r) {
    std::vector<caractere>& cs = r.caracteres;
    if (std::is_sorted(cs.begin(), cs.end(), topo_menor)) return;
    r.topos.clear();
    for (std::size_t k = 0; k < cs.size(); ++k)
        if (k == 0 || chave(cs[k].top) != chave(cs[k - 1].top)) r.topos.push_back(chave(cs[k].top));
    std::sort(r.topos.begin(), r.topos.end());
    r.topos.erase(std::unique(r.topos.begin(), r.topos.end()), r.topos.end());

    r.grupo.resize(cs.size());
    r.posicao.assign(r.topos.size() + 1, 0);
    std::uint32_t g = 0;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        const double t = chave(cs[k].top);
        if (k == 0 || t != chave(cs[k - 1].top))
            g = static_cast<std::uint32_t>(std::lower_bound(r.topos.begin(), r.topos.end(), t) -
                                           r.topos.begin());
        r.grupo[k] = g;
        ++r.posicao[g + 1];
    }
    for (std::size_t k = 1; k < r.posicao.size(); ++k) r.posicao[k] += r.posicao[k - 1];
    r.ordenados.resize(cs.size());
    for (std::size_t k = 0; k < cs.size(); ++k) r.ordenados[r.posicao[r.grupo[k]]++] = cs[k];
    cs.swap(r.ordenados);
}

/// Whether `cs[k]` repeats an equal character drawn just before it, over it (fake bold):
/// the characters of `cs` from `inicio` are in order of x0.
bool repetido(const std::vector<caractere>& cs, std::size_t inicio, std::size_t k) {
    const caractere& c = cs[k];
    const double limite = std::min(NEGRITO_MAXIMO, NEGRITO_LARGURA * (c.x1 - c.x0));
    for (std::size_t j = k; j > inicio;) {
        const caractere& o = cs[--j];
        if (!(c.x0 - o.x0 <= limite)) return false;
        if (o.c == c.c && std::fabs(o.top - c.top) <= NEGRITO_MAXIMO) return true;
    }
    return false;
}

/// Engine A's reader (see palavras_layout) on `r.caracteres`, which it reorders; the words
/// go to `r.palavras`.
void formar_palavras(rascunho_layout& r) {
    std::vector<caractere>& cs = r.caracteres;
    std::vector<palavra_layout>& saida = r.palavras;
    saida.clear();
    ordenar_por_topo(r);
    palavra_layout atual;
    bool aberta = false;
    double direita = 0.0;  // x1 of the word's last character
    const auto fechar = [&] {
        if (aberta) saida.push_back(std::move(atual));
        atual = {};
        aberta = false;
    };
    for (std::size_t inicio = 0; inicio < cs.size();) {
        // NOTE: clusters chain from one character to the next in order of top, so a line
        // whose texts sit a little lower step by step (smaller sizes on one baseline, jitter)
        // stays one cluster; report lines lie much further apart than the tolerance.
        std::size_t fim = inicio + 1;
        while (fim < cs.size() && cs[fim].top - cs[fim - 1].top <= TOLERANCIA_VERTICAL) ++fim;
        // A line drawn left to right is in order already; the check costs a pass.
        if (!std::is_sorted(cs.begin() + inicio, cs.begin() + fim, x_menor))
            std::stable_sort(cs.begin() + inicio, cs.begin() + fim, x_menor);
        for (std::size_t k = inicio; k < fim; ++k) {
            const caractere& c = cs[k];
            if (repetido(cs, inicio, k)) continue;
            if (e_branco(c.c)) {
                fechar();
                continue;
            }
            if (aberta && (c.x0 - direita > TOLERANCIA_HORIZONTAL ||
                           (c.tamanho > 0.0 && c.x0 - direita > FRACAO_BRANCO * c.tamanho)))
                fechar();
            if (!aberta) {
                atual.top = c.top;
                aberta = true;
            } else {
                atual.top = std::min(atual.top, c.top);
            }
            anexar_caractere(atual.texto, c.c);
            direita = c.x1;
        }
        fechar();
        inicio = fim;
    }
}

/// Whether `ch` repeats the character drawn just before it in the same MuPDF line, over it
/// (fake bold); `anterior` is the last character kept, or nullptr.
bool repete_anterior(const fz_stext_char* anterior, const fz_stext_char& ch, const fz_rect& r) {
    if (!anterior || anterior->c != ch.c) return false;
    const double limite = std::min(NEGRITO_MAXIMO, NEGRITO_LARGURA * (double(r.x1) - r.x0));
    return std::fabs(double(ch.origin.x) - anterior->origin.x) <= limite &&
           std::fabs(double(ch.origin.y) - anterior->origin.y) <= NEGRITO_MAXIMO;
}

/// MuPDF's words of the page in its order: each line's characters split at blanks, a word's
/// box the union of its characters' boxes, its baseline and size those of its first one.
/// NOTE: the plain form, for the dump and palavras_pdf_mupdf; engine B reads pages through
/// palavras_compactas, which must split exactly alike (the tests compare the two).
void palavras_da_pagina(const fz_stext_page& pagina, std::vector<palavra_mupdf>& saida) {
    saida.clear();
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            palavra_mupdf atual;
            bool aberta = false;
            const fz_stext_char* anterior = nullptr;
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const auto c = static_cast<char32_t>(ch->c);
                const fz_rect r = fz_rect_from_quad(ch->quad);
                if (repete_anterior(anterior, *ch, r)) continue;
                anterior = ch;
                if (texto::e_espaco(c)) {
                    if (aberta) saida.push_back(std::move(atual));
                    atual = {};
                    aberta = false;
                    continue;
                }
                if (!aberta) {
                    atual.x0 = r.x0, atual.y0 = r.y0, atual.x1 = r.x1, atual.y1 = r.y1;
                    atual.base = ch->origin.y, atual.tamanho = ch->size;
                    aberta = true;
                } else {
                    atual.x0 = std::min<double>(atual.x0, r.x0);
                    atual.y0 = std::min<double>(atual.y0, r.y0);
                    atual.x1 = std::max<double>(atual.x1, r.x1);
                    atual.y1 = std::max<double>(atual.y1, r.y1);
                }
                anexar_caractere(atual.texto, c);
            }
            if (aberta) saida.push_back(std::move(atual));
        }
    }
}

/// `v` rounded to a whole number, an exact half going to the even neighbour, whatever the
/// floating-point rounding mode.
double inteiro_par(double v) {
    const double piso = std::floor(v);
    const double resto = v - piso;  // exact
    if (resto < 0.5) return piso;
    if (resto > 0.5) return piso + 1.0;
    return std::fmod(piso, 2.0) == 0.0 ? piso : piso + 1.0;
}

/// The MuPDF dump's order: y0 rounded (halves to even), then x0; equal keys keep MuPDF's
/// order. The dump shows MuPDF's words as they come, without engine B's visual lines.
void ordenar_dump_mupdf(std::vector<palavra_mupdf>& ps) {
    std::stable_sort(ps.begin(), ps.end(), [](const palavra_mupdf& a, const palavra_mupdf& b) {
        const double ya = chave(inteiro_par(a.y0)), yb = chave(inteiro_par(b.y0));
        if (ya != yb) return ya < yb;
        return chave(a.x0) < chave(b.x0);
    });
}

// ---------------------------------------------------------------------------------------
// Line assembly.

/// Collects one line's words, joined by one blank each.
class linha_atual {
public:
    void anexar(const std::string& palavra) {
        if (m_palavras++ > 0) m_texto += ' ';
        m_texto += palavra;
    }
    /// Adds the line to `linhas` when it holds a word, and starts an empty one.
    void encerrar(std::vector<std::string>& linhas) {
        // A copy of exactly the line's size: the buffer keeps its capacity for the next
        // line instead of growing anew, step by step, for every line of the document.
        if (m_palavras > 0) linhas.emplace_back(m_texto);
        m_texto.clear();
        m_palavras = 0;
    }

private:
    std::string m_texto;
    std::size_t m_palavras = 0;
};

void anexar_linhas_layout(const std::vector<palavra_layout>& ps, std::vector<std::string>& linhas) {
    if (ps.empty()) return;
    // The reference stays at the top of the line's first word for the whole line.
    double referencia = ps.front().top;
    linha_atual linha;
    for (const auto& p : ps) {
        if (!(std::fabs(p.top - referencia) <= TOLERANCIA_LINHA)) {
            linha.encerrar(linhas);
            referencia = p.top;
        }
        linha.anexar(p.texto);
    }
    linha.encerrar(linhas);
}

/// Buffers of engine B's line assembly, reused from page to page. A word is its geometry and
/// a slice of one text that holds the page's words back to back, so that a page of hundreds
/// of words makes no string per word and sorts small records.
struct rascunho_mupdf {
    struct palavra {
        double x0, y0, y1, base, tamanho;
        std::size_t inicio, fim;  // the word's bytes in `texto`
    };
    struct chave_b {
        double y, x;
        std::size_t i;
    };
    std::string texto;
    std::vector<palavra> palavras;
    std::vector<chave_b> chaves;
    std::string linha;

    std::string_view texto_de(const palavra& p) const {
        return std::string_view(texto).substr(p.inicio, p.fim - p.inicio);
    }
};

using palavra_b = rascunho_mupdf::palavra;

bool mesma_base(const palavra_b& a, const palavra_b& b) {
    const double t = std::min(a.tamanho, b.tamanho);
    return t > 0.0 && std::fabs(a.base - b.base) <= FRACAO_BASE * t;
}

bool mesma_linha_visual(const palavra_b& a, const palavra_b& b) {
    if (mesma_base(a, b)) return true;
    const double menor = std::min(a.y1 - a.y0, b.y1 - b.y0);
    const double comum = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return menor > 0.0 && comum > FRACAO_SOBREPOSICAO * menor;
}

/// Engine B's order of `r.palavras` into `r.chaves` (see montar_linhas_mupdf).
void ordenar_mupdf(rascunho_mupdf& r) {
    std::vector<rascunho_mupdf::chave_b>& ks = r.chaves;
    ks.clear();
    for (std::size_t k = 0; k < r.palavras.size(); ++k)
        ks.push_back({chave(r.palavras[k].y0), chave(r.palavras[k].x0), k});
    // Top to bottom; the index as the last key makes the unstable sort deterministic.
    const auto por_y = [](const auto& a, const auto& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.i < b.i;
    };
    if (!std::is_sorted(ks.begin(), ks.end(), por_y)) std::sort(ks.begin(), ks.end(), por_y);
    const auto por_x = [](const auto& a, const auto& b) {
        if (a.x != b.x) return a.x < b.x;
        return a.i < b.i;
    };
    // Visual lines are runs of this order, each word on the line of the one before it. A
    // line's rank is its highest word's top rounded, so that lines of one rank (on a page
    // where each line's words share one rounded top, the words of that top) are ordered
    // together by x0: exactly the plain sort by (rounded top, x0) there.
    std::size_t inicio = 0;
    double rank = 0.0;
    for (std::size_t k = 0; k <= ks.size(); ++k) {
        const bool continua = k > 0 && k < ks.size() &&
                              mesma_linha_visual(r.palavras[ks[k - 1].i], r.palavras[ks[k].i]);
        if (continua) continue;
        const double novo = k < ks.size() ? chave(inteiro_par(r.palavras[ks[k].i].y0)) : 0.0;
        if (k == ks.size() || (k > 0 && novo != rank)) {
            if (!std::is_sorted(ks.begin() + inicio, ks.begin() + k, por_x))
                std::sort(ks.begin() + inicio, ks.begin() + k, por_x);
            inicio = k;
        }
        rank = novo;
    }
}

/// Engine B's lines of the words in `r`, appended to `linhas`.
void anexar_linhas_mupdf(rascunho_mupdf& r, std::vector<std::string>& linhas) {
    ordenar_mupdf(r);
    // The reference follows the last word appended, so a line may drift downward; a word on
    // the previous word's baseline stays on its line whatever its size.
    const palavra_b* anterior = nullptr;
    std::string& linha = r.linha;
    linha.clear();
    for (const auto& k : r.chaves) {
        const palavra_b& p = r.palavras[k.i];
        const std::string_view t = r.texto_de(p);
        if (anterior) {
            // A word drawn again over itself (fake bold) counts once.
            if (t == r.texto_de(*anterior) && std::fabs(p.x0 - anterior->x0) <= NEGRITO_MAXIMO &&
                std::fabs(p.y0 - anterior->y0) <= NEGRITO_MAXIMO)
                continue;
            if (!(std::fabs(p.y0 - anterior->y0) <= TOLERANCIA_LINHA) &&
                !mesma_base(*anterior, p)) {
                linhas.emplace_back(linha);  // exactly sized; the buffer keeps its capacity
                linha.clear();
            }
        }
        if (!linha.empty()) linha += ' ';
        linha.append(t);
        anterior = &p;
    }
    if (!linha.empty()) linhas.emplace_back(linha);
}

/// MuPDF's words of the page as palavras_da_pagina splits them, keeping only what the line
/// assembly uses: the left, top and bottom edges (each the same extreme as there), the
/// baseline and size of the first character, and the text.
void palavras_compactas(const fz_stext_page& pagina, rascunho_mupdf& r) {
    r.texto.clear();
    r.palavras.clear();
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            rascunho_mupdf::palavra atual{};
            bool aberta = false;
            const fz_stext_char* anterior = nullptr;
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const auto c = static_cast<char32_t>(ch->c);
                const fz_rect q = caixa(ch->quad);
                if (repete_anterior(anterior, *ch, q)) continue;
                anterior = ch;
                if (e_branco(c)) {
                    if (aberta) {
                        atual.fim = r.texto.size();
                        r.palavras.push_back(atual);
                    }
                    aberta = false;
                    continue;
                }
                if (!aberta) {
                    atual = {q.x0, q.y0, q.y1, ch->origin.y, ch->size, r.texto.size(), 0};
                    aberta = true;
                } else {
                    atual.x0 = std::min<double>(atual.x0, q.x0);
                    atual.y0 = std::min<double>(atual.y0, q.y0);
                    atual.y1 = std::max<double>(atual.y1, q.y1);
                }
                anexar_caractere(r.texto, c);
            }
            if (aberta) {
                atual.fim = r.texto.size();
                r.palavras.push_back(atual);
            }
        }
    }
}

/// Engine B on one page, from its structured text to its lines: the same words, order and
/// line breaks as palavras_da_pagina followed by montar_linhas_mupdf.
void anexar_linhas_mupdf_da_pagina(const fz_stext_page& pagina, rascunho_mupdf& r,
                                   std::vector<std::string>& linhas) {
    palavras_compactas(pagina, r);
    anexar_linhas_mupdf(r, linhas);
}

// ---------------------------------------------------------------------------------------
// Dumps.

/// How many pages a dump covers.
int paginas_do_dump(int total, std::optional<int> paginas) {
    if (!paginas || *paginas == 0) return total;
    return std::min(total, *paginas);
}

void conferir_paginas(std::optional<int> paginas) {
    if (paginas && *paginas < 0)
        throw std::logic_error("dump: número de páginas negativo (" + std::to_string(*paginas) +
                               ")");
}

/// The dump's output file, created (or emptied) on construction.
class arquivo_dump {
public:
    explicit arquivo_dump(const std::string& caminho) : m_caminho(caminho) {
        m_arquivo.reset(caminhos::abrir(caminho, "wb"));
        if (!m_arquivo)
            throw erro("Não foi possível criar o arquivo de dump '" + caminho + "': " +
                       motivo_sistema(std::error_code(errno, std::generic_category())) + ".");
    }
    void escrever(std::string_view s) {
        if (std::fwrite(s.data(), 1, s.size(), m_arquivo.get()) != s.size()) falha_gravacao();
    }
    void fechar() {
        if (std::fclose(m_arquivo.release()) != 0) falha_gravacao();
    }

private:
    [[noreturn]] void falha_gravacao() const {
        throw erro("Falha ao gravar o arquivo de dump '" + m_caminho + "'.");
    }

    std::string m_caminho;
    arquivos::arquivo m_arquivo;
};

void anexar_cabecalho(std::string& s, int numero) {
    s += '\n';
    s += SEPARADOR_DUMP;
    s += "\n PÁGINA ";
    s += std::to_string(numero);
    s += '\n';
    s += SEPARADOR_DUMP;
    s += '\n';
}

/// "  [y=  72.0]  ": y with one decimal (the exact binary value rounded, a tie to even),
/// right-aligned in six characters.
void anexar_inicio_linha(std::string& s, double y) {
    char numero[400];  // the widest double in fixed notation is 309 digits
    const auto r = std::to_chars(numero, numero + sizeof numero, y, std::chars_format::fixed, 1);
    const auto n = static_cast<std::size_t>(r.ptr - numero);
    s += "\n  [y=";
    if (n < 6) s.append(6 - n, ' ');
    s.append(numero, n);
    s += "]  ";
}

/// The words of one page, grouped into dump lines; `y` gives a word's vertical position.
template <class Palavra, class Y>
void anexar_palavras(std::string& s, const std::vector<Palavra>& ps, Y y) {
    if (ps.empty()) {
        s += "  (sem palavras)\n";
        return;
    }
    // Unlike engine B, a dump line keeps the y of the word that opened it.
    std::optional<double> referencia;
    for (const auto& p : ps) {
        const double v = y(p);
        if (!referencia || !(std::fabs(v - *referencia) <= TOLERANCIA_LINHA)) {
            anexar_inicio_linha(s, v);
            referencia = v;
        }
        s += '[';
        s += p.texto;
        s += ']';
    }
}

/// Writes the dump of the first pages of `pdf_path`; `palavras(ctx, texto, saida)` gives a page's
/// words in dump order, `y` a word's vertical position.
template <class Palavra, class Palavras, class Y>
void gravar_dump(const std::string& pdf_path, const std::string& output_path,
                 std::optional<int> paginas, int flags, Palavras palavras, Y y) {
    conferir_paginas(paginas);
    const documento doc(pdf_path);
    const int n = paginas_do_dump(doc.paginas(), paginas);
    arquivo_dump arquivo_saida(output_path);
    std::string bloco;
    std::vector<Palavra> ps;
    for (int i = 0; i < n; ++i) {
        bloco.clear();
        anexar_cabecalho(bloco, i + 1);
        arquivo_saida.escrever(bloco);
        palavras(doc.contexto(), *doc.texto(i, flags), ps);
        bloco.clear();
        anexar_palavras(bloco, ps, y);
        arquivo_saida.escrever(bloco);
    }
    arquivo_saida.fechar();
}

}  // namespace

std::vector<palavra_layout> palavras_layout(std::vector<caractere> caracteres) {
    rascunho_layout r;
    r.caracteres = std::move(caracteres);
    formar_palavras(r);
    return std::move(r.palavras);
}

std::vector<std::string> montar_linhas_layout(const std::vector<palavra_layout>& palavras) {
    std::vector<std::string> linhas;
    anexar_linhas_layout(palavras, linhas);
    return linhas;
}

std::vector<std::string> montar_linhas_mupdf(const std::vector<palavra_mupdf>& palavras) {
    rascunho_mupdf r;
    for (const auto& p : palavras) {
        const std::size_t inicio = r.texto.size();
        r.texto += p.texto;
        r.palavras.push_back({p.x0, p.y0, p.y1, p.base, p.tamanho, inicio, r.texto.size()});
    }
    std::vector<std::string> linhas;
    anexar_linhas_mupdf(r, linhas);
    return linhas;
}

struct documento_pdf::impl {
    explicit impl(const std::string& caminho) : doc(caminho) {}

    void conferir(int i) const {
        if (i < 0 || i >= doc.paginas())
            throw std::logic_error("documento_pdf: página " + std::to_string(i) +
                                   " fora do documento de " + std::to_string(doc.paginas()));
    }

    /// What OCR read on page `i`, read once and kept for the other engine; nullptr when
    /// the page shows no image (an empty page). Throws erro as documento does.
    const ocr::leitura_pagina* ocr_da_pagina(int i) {
        if (auto it = lidas.find(i); it != lidas.end()) return &it->second;
        const double maior = doc.maior_imagem(i);
        if (maior <= 0) return nullptr;
        if (maior > LIMITE_PIXELS_IMAGEM)
            doc.falhar_pagina(i, "a imagem da página é grande demais para o OCR (" +
                                     std::to_string(std::llround(maior / 1e6)) +
                                     " milhões de pixels)");
        const ocr::imagem_cinza imagem = doc.renderizar(i, ocr::DPI, LIMITE_PIXELS_PAGINA);
        try {
            return &lidas.emplace(i, ocr::leitor_da_thread().ler(imagem, LIMITE_SEGUNDOS_OCR))
                        .first->second;
        } catch (const erro& e) {
            doc.falhar_pagina(i, std::string(e.what()));
        }
    }

    documento doc;
    rascunho_layout layout;
    rascunho_mupdf mupdf;
    std::map<int, ocr::leitura_pagina> lidas;
};

documento_pdf::documento_pdf(const std::string& pdf_path) : m(std::make_unique<impl>(pdf_path)) {}

documento_pdf::~documento_pdf() = default;

int documento_pdf::paginas() const {
    return m->doc.paginas();
}

void documento_pdf::ler_linhas_layout(int i, std::vector<std::string>& linhas) {
    m->conferir(i);
    const texto_pagina t = m->doc.texto(i, OPCOES_LAYOUT);
    if (sem_texto(*t)) {
        if (const ocr::leitura_pagina* lida = m->ocr_da_pagina(i)) {
            m->layout.caracteres = lida->caracteres;
            formar_palavras(m->layout);
            anexar_linhas_layout(m->layout.palavras, linhas);
        }
        return;
    }
    caracteres_da_pagina(m->doc.contexto(), *t, m->layout.caracteres);
    formar_palavras(m->layout);
    anexar_linhas_layout(m->layout.palavras, linhas);
}

void documento_pdf::ler_linhas_mupdf(int i, std::vector<std::string>& linhas) {
    m->conferir(i);
    const texto_pagina t = m->doc.texto(i, OPCOES_MUPDF);
    if (sem_texto(*t)) {
        if (const ocr::leitura_pagina* lida = m->ocr_da_pagina(i)) {
            for (auto& l : montar_linhas_mupdf(lida->palavras)) linhas.push_back(std::move(l));
        }
        return;
    }
    anexar_linhas_mupdf_da_pagina(*t, m->mupdf, linhas);
}

std::vector<int> documento_pdf::paginas_lidas_por_ocr() const {
    std::vector<int> r;
    for (const auto& [i, lida] : m->lidas) r.push_back(i);
    return r;
}

std::vector<std::string> extrair_linhas_pdf_layout(const std::string& pdf_path) {
    documento_pdf doc(pdf_path);
    std::vector<std::string> linhas;
    for (int i = 0; i < doc.paginas(); ++i) doc.ler_linhas_layout(i, linhas);
    return linhas;
}

std::vector<std::string> extrair_linhas_pdf_mupdf(const std::string& pdf_path) {
    documento_pdf doc(pdf_path);
    std::vector<std::string> linhas;
    for (int i = 0; i < doc.paginas(); ++i) doc.ler_linhas_mupdf(i, linhas);
    return linhas;
}

std::vector<std::vector<palavra_layout>> palavras_pdf_layout(const std::string& pdf_path) {
    const documento doc(pdf_path);
    std::vector<std::vector<palavra_layout>> r(static_cast<std::size_t>(doc.paginas()));
    rascunho_layout rascunho;
    for (int i = 0; i < doc.paginas(); ++i) {
        caracteres_da_pagina(doc.contexto(), *doc.texto(i, OPCOES_LAYOUT), rascunho.caracteres);
        formar_palavras(rascunho);
        r[static_cast<std::size_t>(i)] = std::move(rascunho.palavras);
    }
    return r;
}

std::vector<std::vector<palavra_mupdf>> palavras_pdf_mupdf(const std::string& pdf_path) {
    const documento doc(pdf_path);
    std::vector<std::vector<palavra_mupdf>> r(static_cast<std::size_t>(doc.paginas()));
    for (int i = 0; i < doc.paginas(); ++i)
        palavras_da_pagina(*doc.texto(i, OPCOES_MUPDF), r[static_cast<std::size_t>(i)]);
    return r;
}

void dump_texto_layout(const std::string& pdf_path, const std::string& output_path,
                       std::optional<int> paginas) {
    rascunho_layout rascunho;
    gravar_dump<palavra_layout>(
        pdf_path, output_path, paginas, OPCOES_LAYOUT,
        [&rascunho](fz_context* ctx, const fz_stext_page& t, std::vector<palavra_layout>& ps) {
            caracteres_da_pagina(ctx, t, rascunho.caracteres);
            formar_palavras(rascunho);
            ps.swap(rascunho.palavras);
        },
        [](const palavra_layout& p) { return p.top; });
    saida::imprimir("  -> Dump gravado em: " + output_path);
}

void dump_texto_bruto_mupdf(const std::string& pdf_path, const std::string& output_path,
                            std::optional<int> paginas) {
    gravar_dump<palavra_mupdf>(
        pdf_path, output_path, paginas, OPCOES_MUPDF,
        [](fz_context*, const fz_stext_page& t, std::vector<palavra_mupdf>& ps) {
            palavras_da_pagina(t, ps);
            ordenar_dump_mupdf(ps);
        },
        [](const palavra_mupdf& p) { return p.y0; });
    saida::imprimir("  -> Dump MuPDF gravado em: " + output_path);
}

}  // namespace velmora::pdf_utils
