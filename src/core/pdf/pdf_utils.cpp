#include "pdf/pdf_utils.h"

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "pdf/documento_mupdf_interno.h"
#include "pdf/motores_interno.h"
#include "pdf/ocr.h"

// A PDF's pages to lines by either engine, a page without text read by OCR once for both.

namespace velmora::pdf_utils {

namespace {

// Page images: an image larger than this (a 600-dpi scan of an A3 page has 70 million
// pixels) is refused before anything decodes it, and so is a page whose rendering for OCR
// would be larger than this many pixels (A4 at 300 dpi has 8.7 million).
constexpr double LIMITE_PIXELS_IMAGEM = 150e6;
constexpr double LIMITE_PIXELS_PAGINA = 40e6;
// OCR of one page (about 3 seconds on this kind of report) ends with an error past this.
constexpr double LIMITE_SEGUNDOS_OCR = 120.0;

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
        ocr::imagem_cinza imagem = doc.renderizar(i, ocr::DPI, LIMITE_PIXELS_PAGINA);
        try {
            return &lidas
                        .emplace(
                            i, ocr::leitor_da_thread().ler(std::move(imagem), LIMITE_SEGUNDOS_OCR))
                        .first->second;
        } catch (const erro& e) {
            doc.falhar_pagina(i, std::string(e.what()));
        }
    }

    /// Engine A's structured text of page `i`: the one digitalizada parsed, when it was
    /// page `i`, so that asking first whether a page is a scan costs no second parse.
    texto_pagina texto_layout(int i) {
        if (guardado && pagina_guardada == i) return std::move(guardado);
        return doc.texto(i, OPCOES_LAYOUT);
    }

    documento doc;
    rascunho_layout layout;
    rascunho_mupdf mupdf;
    std::map<int, ocr::leitura_pagina> lidas;
    // Destroyed before `doc`, whose MuPDF context it needs.
    texto_pagina guardado;
    int pagina_guardada = -1;
};

documento_pdf::documento_pdf(const std::string& pdf_path) : m(std::make_unique<impl>(pdf_path)) {}

documento_pdf::~documento_pdf() = default;

int documento_pdf::paginas() const {
    return m->doc.paginas();
}

void documento_pdf::ler_linhas_layout(int i, std::vector<std::string>& linhas) {
    m->conferir(i);
    const texto_pagina t = m->texto_layout(i);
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

bool documento_pdf::digitalizada(int i) {
    m->conferir(i);
    if (m->lidas.count(i)) return true;
    m->guardado = m->texto_layout(i);
    m->pagina_guardada = i;
    return sem_texto(*m->guardado) && m->doc.maior_imagem(i) > 0;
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

}  // namespace velmora::pdf_utils
