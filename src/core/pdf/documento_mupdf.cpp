#include <mupdf/pdf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
#include "pdf/documento_mupdf_interno.h"

namespace velmora::pdf_utils {

namespace {

// ---------------------------------------------------------------------------------------
// Limits

// A page whose content takes longer than this to read is refused: a few kilobytes of forms
// that each draw the next twice, thirty deep, would keep MuPDF busy for hours. A real page
// takes milliseconds.
constexpr auto LIMITE_POR_PAGINA = std::chrono::seconds(4);

// The time a whole document may take: this much, and more for every page, and more again
// for every page read by OCR (seconds each on this kind of report). A report of thousands of
// pages takes a few milliseconds a page.
constexpr std::int64_t TEMPO_BASE_MS = 30'000;
constexpr std::int64_t TEMPO_POR_PAGINA_MS = 500;
constexpr std::int64_t TEMPO_POR_PAGINA_OCR_MS = 30'000;

// MuPDF keeps fonts, images and objects it has decoded for reuse; this much of the
// document's memory at most, per reader. It gives its cache back first when memory runs out.
constexpr std::size_t CACHE_POR_LEITOR = LIMITE_MEMORIA / 8;
// Pages a reader reads between two releases of the objects it no longer needs.
constexpr int PAGINAS_POR_LIMPEZA = 32;

// ---------------------------------------------------------------------------------------
// MuPDF access. Every MuPDF call that can throw runs inside a small function with plain C
// locals only: no C++ exception may cross a fz_try, and its longjmp must skip no destructor.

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

pdf_document* pdf_de(fz_context* ctx, fz_document* doc) noexcept {
    return pdf_document_from_fz_document(ctx, doc);
}

/// Page `i`'s object, looked up: kept for the caller when the document's map says lookups
/// keep (then solta_objeto_de_pagina lets it go), borrowed otherwise. Throws as MuPDF does.
pdf_obj* objeto_de_pagina(fz_context* ctx, fz_document* doc, int i) {
    return pdf_lookup_page_obj(ctx, pdf_de(ctx, doc), i);
}

void solta_objeto_de_pagina(fz_context* ctx, pdf_obj* obj, const mapa_paginas& mapa) noexcept {
    if (mapa.objeto_mantido) pdf_drop_obj(ctx, obj);
}

/// Lets page `pag` go (null is nothing). NOTE: with the page tree loaded, MuPDF 1.21 keeps the
/// page object once more than it lets go for every page it loads (the map's lookup keeps it,
/// and the page keeps it again): that reference is let go here, once the page itself is gone.
void solta_pagina(fz_context* ctx, fz_page* pag, const mapa_paginas& mapa) noexcept {
    if (!pag) return;
    if (!mapa.pagina_vaza) {
        fz_drop_page(ctx, pag);
        return;
    }
    pdf_obj* obj = pdf_keep_obj(ctx, pdf_page_from_fz_page(ctx, pag)->obj);
    const int antes = pdf_obj_refs(ctx, obj);
    fz_drop_page(ctx, pag);
    // Only a page that was let go for good gives back the reference its loading added.
    if (pdf_obj_refs(ctx, obj) < antes) pdf_drop_obj(ctx, obj);
    pdf_drop_obj(ctx, obj);
}

/// Loads the page tree of `doc` for lookups in constant time (without it MuPDF walks the
/// tree from the first page for every page: quadratic in the pages), and finds out how this
/// MuPDF counts the references its lookups give. Nothing is loaded when the tree cannot be
/// (a page missing from the file, say): lookups walk the tree as before.
mapa_paginas carregar_mapa(fz_context* ctx, fz_document* doc) noexcept {
    mapa_paginas m;
    pdf_document* pdoc = pdf_de(ctx, doc);
    if (!pdoc) return m;
    fz_try(ctx) pdf_load_page_tree(ctx, pdoc);
    fz_catch(ctx) return m;
    m.carregado = true;
    bool ok = true;
    pdf_obj* obj = nullptr;
    pdf_obj* outro = nullptr;
    fz_page* pag = nullptr;
    fz_var(ok);
    fz_var(obj);
    fz_var(outro);
    fz_var(pag);
    fz_try(ctx) {
        // A lookup's reference: kept when a second lookup adds one.
        obj = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, pdoc, 0));
        const int uma = pdf_obj_refs(ctx, obj);
        outro = pdf_lookup_page_obj(ctx, pdoc, 0);
        m.objeto_mantido = pdf_obj_refs(ctx, obj) > uma;
        if (m.objeto_mantido) {
            pdf_drop_obj(ctx, outro);
            pdf_drop_obj(ctx, obj);  // the first lookup's
        }
        outro = nullptr;
        // A page loaded and let go: leaves a reference behind when the count grows.
        const int antes = pdf_obj_refs(ctx, obj);
        pag = fz_load_page(ctx, doc, 0);
        fz_drop_page(ctx, pag);
        pag = nullptr;
        m.pagina_vaza = pdf_obj_refs(ctx, obj) > antes;
        if (m.pagina_vaza) pdf_drop_obj(ctx, obj);
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) ok = false;
    if (!ok) {
        fz_drop_page(ctx, pag);
        pdf_drop_page_tree(ctx, pdoc);
        return mapa_paginas{};
    }
    return m;
}

/// Lets go of the objects MuPDF parsed and keeps for nothing now (a page read, its content's
/// dictionaries): they are parsed again if asked for. Without it a reader holds every object
/// of every page it has read, and each page object of the whole tree.
void soltar_objetos_lidos(fz_context* ctx, fz_document* doc) noexcept {
    pdf_document* pdoc = pdf_de(ctx, doc);
    if (!pdoc) return;
    fz_try(ctx) pdf_clear_xref(ctx, pdoc);
    fz_catch(ctx) {}
}

/// Whether page `i` (from 0) is a page object at all: a page tree may list pages whose
/// objects are missing from the file, which MuPDF would show as empty pages.
bool pagina_existe(fz_context* ctx, fz_document* doc, int i, const mapa_paginas& mapa) noexcept {
    int r = 0;
    fz_var(r);
    fz_try(ctx) {
        pdf_obj* obj = objeto_de_pagina(ctx, doc, i);
        r = pdf_is_dict(ctx, obj) ? 1 : 0;
        solta_objeto_de_pagina(ctx, obj, mapa);
    }
    fz_catch(ctx) return false;
    return r != 0;
}

/// The structured text of page `i` (from 0), or nullptr when the page cannot be read or
/// `cookie` aborted its reading. The same as fz_new_stext_page_from_page with a cookie;
/// `com_anotacoes` draws the page's annotations too, as that function does.
fz_stext_page* ler_texto(fz_context* ctx, fz_document* doc, int i, int flags, bool com_anotacoes,
                         fz_cookie* cookie, const mapa_paginas& mapa) noexcept {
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
        if (com_anotacoes)
            fz_run_page(ctx, pag, dispositivo, fz_identity, cookie);
        else
            fz_run_page_contents(ctx, pag, dispositivo, fz_identity, cookie);
        fz_close_device(ctx, dispositivo);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dispositivo);
        solta_pagina(ctx, pag, mapa);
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

/// The size in pixels of page `i` rendered at `escala` (pixels a point), or false when the
/// page cannot be read.
bool tamanho_renderizado(fz_context* ctx, fz_document* doc, int i, float escala, int& largura,
                         int& altura, const mapa_paginas& mapa) noexcept {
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
    fz_always(ctx) solta_pagina(ctx, pag, mapa);
    fz_catch(ctx) ok = false;
    return ok;
}

/// Page `i` rendered in grey at `escala`, or nullptr when it cannot be or `cookie` aborted
/// it. The same as fz_new_pixmap_from_page_number, with a cookie.
fz_pixmap* renderizar_cinza(fz_context* ctx, fz_document* doc, int i, float escala,
                            fz_cookie* cookie, const mapa_paginas& mapa) noexcept {
    fz_page* pag = nullptr;
    fz_pixmap* pix = nullptr;
    fz_device* dispositivo = nullptr;
    fz_var(pag);
    fz_var(pix);
    fz_var(dispositivo);
    fz_try(ctx) {
        pag = fz_load_page(ctx, doc, i);
        const fz_matrix m = fz_scale(escala, escala);
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx),
                                      fz_round_rect(fz_transform_rect(fz_bound_page(ctx, pag), m)),
                                      nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 0xFF);
        dispositivo = fz_new_draw_device(ctx, m, pix);
        fz_run_page(ctx, pag, dispositivo, fz_identity, cookie);
        fz_close_device(ctx, dispositivo);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dispositivo);
        solta_pagina(ctx, pag, mapa);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        return nullptr;
    }
    // A scan's page image is decoded for this one rendering, but MuPDF's store would keep it
    // (9 MB for an A4 page at 300 dpi) with every other page's until it held 256 MB: a reader
    // grew by that much a page, and every OCR reader has a store of its own.
    fz_empty_store(ctx);
    if (cookie->abort) {
        fz_drop_pixmap(ctx, pix);
        return nullptr;
    }
    return pix;
}

/// Whether every object page `i` draws from is in the file: its content streams, its
/// resources (fonts, images, forms, patterns…) and everything those refer to, but neither
/// the page tree above it nor its annotations. An object whose number is `cortado`, or that
/// the file does not hold, is missing. `presentes` (one flag per object number, `n` of them)
/// marks the objects already found present, and those found now; -1 when the page cannot
/// be looked at.
int objetos_presentes(fz_context* ctx, fz_document* fdoc, int i, int cortado,
                      unsigned char* presentes, int n, const mapa_paginas& mapa) noexcept {
    pdf_obj** pilha = nullptr;
    pdf_obj* pagina = nullptr;
    int topo = 0, capacidade = 0;
    int r = 1;
    fz_var(pilha);
    fz_var(pagina);
    fz_var(topo);
    fz_var(capacidade);
    fz_var(r);
    const auto empilhar = [&](pdf_obj* o) {
        if (!o) return;
        if (topo == capacidade) {
            capacidade = capacidade ? 2 * capacidade : 64;
            pilha = fz_realloc_array(ctx, pilha, capacidade, pdf_obj*);
        }
        pilha[topo++] = o;
    };
    fz_try(ctx) {
        pagina = objeto_de_pagina(ctx, fdoc, i);
        empilhar(pdf_dict_get(ctx, pagina, PDF_NAME(Contents)));
        empilhar(pdf_dict_get_inheritable(ctx, pagina, PDF_NAME(Resources)));
        empilhar(pdf_dict_get(ctx, pagina, PDF_NAME(Group)));
        while (topo > 0 && r == 1) {
            pdf_obj* o = pilha[--topo];
            if (pdf_is_indirect(ctx, o)) {
                const int num = pdf_to_num(ctx, o);
                if (num <= 0 || num >= n || num == cortado) {
                    r = 0;
                    break;
                }
                if (presentes[num]) continue;
                o = pdf_resolve_indirect_chain(ctx, o);
                if (!o || pdf_is_null(ctx, o)) {
                    r = 0;
                    break;
                }
                presentes[num] = 1;
            }
            if (pdf_is_array(ctx, o)) {
                for (int k = 0, m = pdf_array_len(ctx, o); k < m; ++k)
                    empilhar(pdf_array_get(ctx, o, k));
            } else if (pdf_is_dict(ctx, o)) {
                for (int k = 0, m = pdf_dict_len(ctx, o); k < m; ++k) {
                    pdf_obj* chave = pdf_dict_get_key(ctx, o, k);
                    // NOTE: the way back up (a form's or an annotation's page, a node's
                    // parent) leads to the page tree, which is not this page's to hold.
                    if (pdf_name_eq(ctx, chave, PDF_NAME(Parent)) ||
                        pdf_name_eq(ctx, chave, PDF_NAME(P)))
                        continue;
                    empilhar(pdf_dict_get_val(ctx, o, k));
                }
            }
        }
    }
    fz_always(ctx) {
        fz_free(ctx, pilha);
        if (pagina) solta_objeto_de_pagina(ctx, pagina, mapa);
    }
    fz_catch(ctx) return -1;
    return r;
}

int tamanho_da_tabela(fz_context* ctx, fz_document* doc) noexcept {
    int n = 0;
    fz_var(n);
    fz_try(ctx) n = pdf_xref_len(ctx, pdf_de(ctx, doc));
    fz_catch(ctx) return 0;
    return n;
}

bool foi_reparado(fz_context* ctx, fz_document* doc) noexcept {
    return pdf_was_repaired(ctx, pdf_de(ctx, doc)) != 0;
}

/// The number of the object the file ends inside, when it was cut: the last object header
/// ("12 0 obj") in the file that no "endobj" follows; -1 when the file ends after whole
/// objects (a cross-reference table or trailer cut short harms nothing MuPDF rebuilds).
int objeto_cortado(const std::string& caminho) {
    arquivos::arquivo f = arquivos::abrir_leitura(caminho, "Não foi possível abrir o PDF");
    constexpr std::size_t BLOCO = 1 << 16;
    constexpr std::size_t SOBRA = 48;  // longer than any header ("2147483647 65535 obj")
    std::string janela;
    std::vector<char> bloco(BLOCO);
    int cortado = -1;
    const auto regular = [](char c) {
        return !std::strchr(" \t\r\n\f", c) && !std::strchr("()<>[]{}/%", c) && c != '\0';
    };
    const auto digito = [](char c) { return c >= '0' && c <= '9'; };
    const auto branco = [](char c) { return std::strchr(" \t\r\n\f", c) && c != '\0'; };
    // The header ending at `fim` (the "obj" at [fim - 3, fim)), or -1 when there is none.
    const auto cabecalho = [&](std::size_t fim) -> long long {
        std::size_t p = fim - 3;
        const auto recuar_brancos = [&] {
            std::size_t k = p;
            while (k > 0 && branco(janela[k - 1])) --k;
            const bool houve = k < p;
            p = k;
            return houve;
        };
        const auto recuar_digitos = [&](long long& valor) {
            std::size_t k = p;
            while (k > 0 && digito(janela[k - 1]) && p - k < 11) --k;
            if (k == p || (k > 0 && regular(janela[k - 1]))) return false;
            valor = std::stoll(janela.substr(k, p - k));
            p = k;
            return true;
        };
        long long geracao = 0, numero = 0;
        if (!recuar_brancos() || !recuar_digitos(geracao) || !recuar_brancos() ||
            !recuar_digitos(numero))
            return -1;
        return numero;
    };
    bool no_fim = false;
    while (!no_fim) {
        const std::size_t lidos = std::fread(bloco.data(), 1, bloco.size(), f.get());
        no_fim = lidos < bloco.size();
        const std::size_t antes = janela.size();
        janela.append(bloco.data(), lidos);
        for (std::size_t k = antes < 3 ? 0 : antes - 3; k + 3 <= janela.size(); ++k) {
            if (janela.compare(k, 3, "obj") != 0) continue;
            const std::size_t fim = k + 3;
            // "obj" followed by a regular character ("object") is no keyword; at the end of
            // what was read so far the next block decides, and it is looked at again then.
            if (fim == janela.size() && !no_fim) break;
            if (fim < janela.size() && regular(janela[fim])) continue;
            if (k >= 3 && janela.compare(k - 3, 3, "end") == 0 &&
                (k < 4 || !regular(janela[k - 4])))
                cortado = -1;
            else if (const long long num = cabecalho(fim); num >= 0)
                cortado = static_cast<int>(std::min<long long>(num, 1 << 30));
        }
        if (janela.size() > SOBRA) janela.erase(0, janela.size() - SOBRA);
    }
    return cortado;
}

constexpr const char* INVALIDO = "o arquivo não é um PDF válido ou está danificado";
constexpr const char* INCOMPLETO = "o arquivo está danificado ou incompleto";
constexpr const char* PAGINA_AUSENTE =
    "a página consta do índice do arquivo, mas não está nele (arquivo danificado)";
constexpr const char* COMPLEXA =
    "o conteúdo da página levou mais de 4 segundos para ser lido e a leitura foi "
    "interrompida (o desenho da página se repete sem fim?)";
const std::string LIMITE_DE_MEMORIA =
    "o limite de " + std::to_string(LIMITE_MEMORIA >> 20) + " MB por documento";
const std::string MEMORIA =
    "a página precisou de mais memória que " + LIMITE_DE_MEMORIA + " e a leitura foi interrompida";
const std::string MEMORIA_ABERTURA =
    "a leitura do arquivo precisou de mais memória que " + LIMITE_DE_MEMORIA;
const std::string JBIG2_GRANDE =
    "a página tem uma imagem JBIG2 grande demais para ser lida (mais de " +
    std::to_string(std::lround(LIMITE_PIXELS_IMAGEM / 1e6)) + " milhões de pixels)";
constexpr const char* IMAGEM_DANIFICADA =
    "uma imagem da página está danificada e não pôde ser lida por inteiro";

}  // namespace

leitura_compartilhada::leitura_compartilhada()
    : memoria(std::make_shared<orcamento_memoria>(LIMITE_MEMORIA)),
      inicio(std::chrono::steady_clock::now()) {}

/// Watches the page being read and, once its time is up, aborts it through its cookie and
/// refuses every allocation of its context, so that a decoder busy with one image stops
/// too. One thread per open document, asleep while no page is read.
/// NOTE: a page's time ends no sooner than the page's before it (each is the later of its
/// start plus the page budget and the document's end, which never moves). So the watcher,
/// once woken by the first page, sleeps until the time it knows; a page started meanwhile
/// only moves that time on, and the watcher, waking, sleeps again until the new one. Pages
/// read one after the other wake it about once per page budget, not once a page.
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

    /// Watches `cookie` and `a` until `prazo`, no sooner than the time of the page before.
    void comecar(fz_cookie* cookie, alocador* a, std::chrono::steady_clock::time_point prazo) {
        bool acordar = false;
        {
            std::lock_guard<std::mutex> trava(m_mutex);
            m_cookie = cookie;
            m_alocador = a;
            m_prazo = std::max(m_prazo, prazo);
            acordar = m_dormindo;
        }
        if (acordar) m_cv.notify_one();
    }
    /// Stops watching; neither is touched after this returns.
    void parar() {
        std::lock_guard<std::mutex> trava(m_mutex);
        m_cookie = nullptr;
        m_alocador = nullptr;
    }

private:
    void vigiar() {
        std::unique_lock<std::mutex> trava(m_mutex);
        while (!m_fim) {
            if (!m_cookie) {
                m_dormindo = true;
                m_cv.wait(trava);
                m_dormindo = false;
            } else if (m_cv.wait_until(trava, m_prazo) == std::cv_status::timeout && m_cookie &&
                       std::chrono::steady_clock::now() >= m_prazo) {
                // NOTE: MuPDF reads the field while it runs the page; that is what it is for.
                m_cookie->abort = 1;
                m_alocador->interromper();
                m_cookie = nullptr;
                m_alocador = nullptr;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    fz_cookie* m_cookie = nullptr;
    alocador* m_alocador = nullptr;
    std::chrono::steady_clock::time_point m_prazo;
    bool m_dormindo = false;  ///< waiting for a page, with no time to wake at
    bool m_fim = false;
    std::thread m_thread;
};

/// One page operation under the document's limits: the watcher's time, the allocator's
/// memory, and what the image decoders report.
struct documento::operacao {
    operacao(const documento& d, int i) : d(d), i(i) {
        d.conferir_prazo(i);
        const auto agora = std::chrono::steady_clock::now();
        const auto do_documento = d.prazo();
        pelo_documento = do_documento < agora + LIMITE_POR_PAGINA;
        d.m_alocador->recusou_desde_a_ultima_vez();
        d.m_vigia->comecar(&cookie, d.m_alocador.get(),
                           std::min(agora + LIMITE_POR_PAGINA, do_documento));
    }
    ~operacao() { terminar(); }
    operacao(const operacao&) = delete;
    operacao& operator=(const operacao&) = delete;

    /// Throws erro naming the page when the operation passed a limit, met a damaged image,
    /// or failed (`ok` false); then checks what a repaired file must hold.
    void conferir(bool ok) {
        terminar();
        const bool recusou = d.m_alocador->recusou_desde_a_ultima_vez();
        const ocorrencias_imagem& o = escuta.ocorrido();
        if (cookie.abort) {
            if (pelo_documento) d.falhar_pagina(i, d.tempo_esgotado());
            d.falhar_pagina(i, COMPLEXA);
        }
        if (o.jbig2_grande) d.falhar_pagina(i, JBIG2_GRANDE);
        if (!ok && recusou) d.falhar_pagina(i, MEMORIA);
        if (o.jpeg_danificado || o.imagem_cortada) d.falhar_pagina(i, IMAGEM_DANIFICADA);
        if (!ok) d.falhar_pagina(i, INCOMPLETO);
        d.conferir_reparo(i, cookie);
    }

    fz_cookie cookie = {};

private:
    void terminar() {
        if (!m_ativa) return;
        d.m_vigia->parar();
        d.m_alocador->retomar();
        m_ativa = false;
    }

    const documento& d;
    const int i;
    bool pelo_documento = false;
    bool m_ativa = true;
    escuta_imagens escuta;
};

/// True when the structured text holds no character at all.
bool sem_texto(const fz_stext_page& pagina) {
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next)
        if (b->type == FZ_STEXT_BLOCK_TEXT)
            for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                if (l->first_char) return false;
    return true;
}

documento::documento(const std::string& caminho, std::shared_ptr<leitura_compartilhada> comum)
    : m_caminho(caminho),
      m_comum(comum ? std::move(comum) : std::make_shared<leitura_compartilhada>()),
      m_vigia(std::make_unique<vigia>()) {
    m_arquivo = arquivos::abrir_leitura(caminho, "Não foi possível abrir o PDF");
    m_alocador = std::make_unique<alocador>(m_comum->memoria);
    m_ctx.reset(fz_new_context(m_alocador->funcoes(), nullptr, CACHE_POR_LEITOR));
    if (!m_ctx) falhar("memória insuficiente");
    calar_mensagens(ctx());
    m_doc = {abrir_documento(ctx(), m_arquivo.get()), solta_documento{ctx()}};
    if (!m_doc) falhar(m_alocador->recusou_desde_a_ultima_vez() ? MEMORIA_ABERTURA : INVALIDO);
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
    if (foi_reparado(ctx(), m_doc.get())) {
        m_comum->reparado = true;
        // NOTE: a page tree rebuilt from a file cut before it holds no page: the file is not
        // an empty document.
        if (m_paginas == 0) falhar(INCOMPLETO);
    }
    m_mapa = carregar_mapa(ctx(), m_doc.get());
    std::int64_t sem_limite = 0;
    m_comum->limite_ms.compare_exchange_strong(
        sem_limite, TEMPO_BASE_MS + TEMPO_POR_PAGINA_MS * static_cast<std::int64_t>(m_paginas));
}

documento::~documento() {
    // The page tree goes before the document it was loaded from.
    if (m_mapa.carregado) pdf_drop_page_tree(ctx(), pdf_de(ctx(), m_doc.get()));
}

texto_pagina documento::texto(int i, int flags) const {
    // A page the file lists but does not hold is an error, never an empty page: a report
    // with pages missing would give a plausible, wrong result.
    if (!pagina_existe(ctx(), m_doc.get(), i, m_mapa)) falhar_pagina(i, PAGINA_AUSENTE);
    operacao op(*this, i);
    texto_pagina t(ler_texto(ctx(), m_doc.get(), i, flags, false, &op.cookie, m_mapa),
                   solta_texto{ctx()});
    op.conferir(t != nullptr);
    // NOTE: a repaired file's objects are left as MuPDF rebuilt them.
    if (++m_paginas_desde_a_limpeza >= PAGINAS_POR_LIMPEZA && !reparado()) {
        soltar_objetos_lidos(ctx(), m_doc.get());
        m_paginas_desde_a_limpeza = 0;
    }
    return t;
}

double documento::maior_imagem(int i) const {
    if (!pagina_existe(ctx(), m_doc.get(), i, m_mapa)) falhar_pagina(i, PAGINA_AUSENTE);
    operacao op(*this, i);
    // The images are only looked at, not decoded.
    const texto_pagina t(
        ler_texto(ctx(), m_doc.get(), i, FZ_STEXT_PRESERVE_IMAGES, true, &op.cookie, m_mapa),
        solta_texto{ctx()});
    op.conferir(t != nullptr);
    double maior = 0.0;
    for (const fz_stext_block* b = t->first_block; b; b = b->next)
        if (b->type == FZ_STEXT_BLOCK_IMAGE && b->u.i.image)
            maior = std::max(
                maior, static_cast<double>(b->u.i.image->w) * static_cast<double>(b->u.i.image->h));
    return maior;
}

ocr::imagem_cinza documento::renderizar(int i, double dpi, double limite_pixels) const {
    const auto escala = static_cast<float>(dpi / 72.0);
    int largura = 0, altura = 0;
    {
        operacao op(*this, i);
        op.conferir(tamanho_renderizado(ctx(), m_doc.get(), i, escala, largura, altura, m_mapa));
    }
    if (static_cast<double>(largura) * altura > limite_pixels || largura <= 0 || altura <= 0)
        falhar_pagina(i, "a página é grande demais para o OCR (" + std::to_string(largura) + " × " +
                             std::to_string(altura) + " pixels)");
    operacao op(*this, i);
    std::unique_ptr<fz_pixmap, solta_pixmap> pix(
        renderizar_cinza(ctx(), m_doc.get(), i, escala, &op.cookie, m_mapa), solta_pixmap{ctx()});
    op.conferir(pix != nullptr);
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

void documento::contar_pagina_ocr() const {
    m_comum->limite_ms.fetch_add(TEMPO_POR_PAGINA_OCR_MS);
}

double documento::segundos_restantes() const {
    const std::chrono::duration<double> resta = prazo() - std::chrono::steady_clock::now();
    return std::max(0.0, resta.count());
}

std::chrono::steady_clock::time_point documento::prazo() const {
    return m_comum->inicio + std::chrono::milliseconds(m_comum->limite_ms.load());
}

std::string documento::tempo_esgotado() const {
    return "a leitura do documento passou do seu limite de " +
           std::to_string(m_comum->limite_ms.load() / 1000) + " segundos (" +
           std::to_string(m_paginas) + " páginas) e foi interrompida";
}

void documento::conferir_prazo(int i) const {
    if (std::chrono::steady_clock::now() >= prazo()) falhar_pagina(i, tempo_esgotado());
}

// NOTE: MuPDF rebuilds a PDF whose cross-reference table is broken or missing (on opening,
// or later, when a page reaches a broken object), and a file cut short comes back with what
// it still holds and no error. A page read after a repair must have every object it draws
// from, whole: otherwise its text or image, or part of them, would be missing and the page
// read as if it said less. Pages that the file lists but does not hold are refused before.
void documento::conferir_reparo(int i, const fz_cookie& cookie) const {
    if (!foi_reparado(ctx(), m_doc.get())) return;
    m_comum->reparado = true;
    // Syntax errors in a repaired file's content: a stream that does not end where it should.
    if (cookie.errors > 0) falhar_pagina(i, INCOMPLETO);
    if (m_paginas_inteiras.count(i)) return;
    if (!m_cortado) m_cortado = objeto_cortado(m_caminho);
    const int n = tamanho_da_tabela(ctx(), m_doc.get());
    if (m_presentes.size() < static_cast<std::size_t>(n))
        m_presentes.resize(static_cast<std::size_t>(n), 0);
    if (objetos_presentes(ctx(), m_doc.get(), i, *m_cortado, m_presentes.data(), n, m_mapa) != 1)
        falhar_pagina(i, INCOMPLETO);
    m_paginas_inteiras.insert(i);
}

void documento::falhar_pagina(int i, const std::string& porque) const {
    throw erro("Não foi possível ler a página " + std::to_string(i + 1) + " do PDF '" +
               texto::seguro(m_caminho) + "': " + porque + ".");
}

void documento::falhar_pagina(int i, const char* porque) const {
    falhar_pagina(i, std::string(porque));
}

void documento::falhar(const std::string& porque) const {
    throw erro("Não foi possível abrir o PDF '" + texto::seguro(m_caminho) + "': " + porque + ".");
}

}  // namespace velmora::pdf_utils
