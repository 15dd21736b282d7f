#include "pdf/pdf_utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "pdf/documento_mupdf_interno.h"
#include "pdf/motores_interno.h"
#include "pdf/ocr.h"

// A PDF's pages to lines by either engine, a page without text read by OCR once for both.

namespace velmora::pdf_utils {

namespace {

// A page whose rendering for OCR would be larger than this many pixels is refused (A4 at
// 300 dpi has 8.7 million).
constexpr double LIMITE_PIXELS_PAGINA = 40e6;
// OCR of one page (about 3 seconds on this kind of report) ends with an error past this.
constexpr double LIMITE_SEGUNDOS_OCR = 120.0;

/// What the pages read by OCR gave, for every reader of one document: each page is read
/// once, by whichever reader comes to it first.
struct leituras_ocr {
    std::mutex trava;
    // NOTE: std::map keeps its elements in place as others are added: a reading handed out
    // stays valid while other threads add theirs.
    std::map<int, ocr::leitura_pagina> lidas;
    std::map<int, std::exception_ptr> falhas;
};

/// What the readers of one document share.
struct comum_do_documento {
    explicit comum_do_documento(std::string c) : caminho(std::move(c)) {}
    std::string caminho;
    std::shared_ptr<leitura_compartilhada> leitura;
    leituras_ocr ocr;
};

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
    explicit impl(std::shared_ptr<comum_do_documento> c)
        : comum(std::move(c)), doc(comum->caminho, comum->leitura) {
        if (!comum->leitura) comum->leitura = doc.comum();
    }

    void conferir(int i) const {
        if (i < 0 || i >= doc.paginas())
            throw std::logic_error("documento_pdf: página " + std::to_string(i) +
                                   " fora do documento de " + std::to_string(doc.paginas()));
    }

    /// What OCR read on page `i`, or the erro its reading gave, if any reader has read it.
    const ocr::leitura_pagina* ja_lida(int i) const {
        std::lock_guard<std::mutex> t(comum->ocr.trava);
        if (auto it = comum->ocr.lidas.find(i); it != comum->ocr.lidas.end()) return &it->second;
        if (auto it = comum->ocr.falhas.find(i); it != comum->ocr.falhas.end())
            std::rethrow_exception(it->second);
        return nullptr;
    }

    bool conhecida(int i) const {
        std::lock_guard<std::mutex> t(comum->ocr.trava);
        return comum->ocr.lidas.count(i) > 0 || comum->ocr.falhas.count(i) > 0;
    }

    /// Whether page `i` holds no text but shows an image.
    bool digitalizada(int i) const {
        return sem_texto(*doc.texto(i, OPCOES_LAYOUT)) && doc.maior_imagem(i) > 0;
    }

    /// What OCR read on page `i`, read once and kept for the other engine and the other
    /// readers; nullptr when the page shows no image (an empty page). Throws erro as
    /// documento does, or the erro kept from an earlier reading.
    const ocr::leitura_pagina* ocr_da_pagina(int i) {
        if (const ocr::leitura_pagina* lida = ja_lida(i)) return lida;
        const double maior = doc.maior_imagem(i);
        if (maior <= 0) return nullptr;
        if (maior > LIMITE_PIXELS_IMAGEM)
            doc.falhar_pagina(i, "a imagem da página é grande demais para o OCR (" +
                                     std::to_string(std::llround(maior / 1e6)) +
                                     " milhões de pixels)");
        doc.contar_pagina_ocr();
        ocr::imagem_cinza imagem = doc.renderizar(i, ocr::DPI, LIMITE_PIXELS_PAGINA);
        // NOTE: an OCR that cannot start is no fault of the page: its message goes as it is.
        ocr::leitor& leitor = ocr::leitor_da_thread();
        ocr::leitura_pagina lida;
        try {
            // Tesseract takes its own copy of the image: ours goes at once.
            lida = leitor.ler(std::move(imagem),
                              std::min(LIMITE_SEGUNDOS_OCR, doc.segundos_restantes()));
        } catch (const erro& e) {
            // Past the document's time, that is what the user is told.
            doc.conferir_prazo(i);
            doc.falhar_pagina(i, std::string(e.what()));
        }
        std::lock_guard<std::mutex> t(comum->ocr.trava);
        return &comum->ocr.lidas.emplace(i, std::move(lida)).first->second;
    }

    /// Reads page `i` by OCR when it needs it, keeping the reading or the error it gave.
    void preparar(int i) {
        try {
            if (!conhecida(i) && digitalizada(i)) ocr_da_pagina(i);
        } catch (...) {
            std::lock_guard<std::mutex> t(comum->ocr.trava);
            comum->ocr.falhas.emplace(i, std::current_exception());
        }
    }

    std::shared_ptr<comum_do_documento> comum;
    documento doc;
    rascunho_layout layout;
    rascunho_mupdf mupdf;
};

documento_pdf::documento_pdf(const std::string& pdf_path)
    : m(std::make_unique<impl>(std::make_shared<comum_do_documento>(pdf_path))) {}

documento_pdf::documento_pdf(std::unique_ptr<impl> i) : m(std::move(i)) {}

documento_pdf::~documento_pdf() = default;

std::unique_ptr<documento_pdf> documento_pdf::outro_leitor() const {
    return std::unique_ptr<documento_pdf>(new documento_pdf(std::make_unique<impl>(m->comum)));
}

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

void documento_pdf::preparar_ocr(int de, int ate, int leitores) {
    m->conferir(de);
    ate = std::min(ate, paginas());
    if (m->conhecida(de) || !m->digitalizada(de)) return;
    std::vector<int> pendentes;
    for (int p = de; p < ate; ++p)
        if (!m->conhecida(p)) pendentes.push_back(p);
    // The pages are handed out in order, one at a time, to whichever reader is free.
    std::atomic<std::size_t> proxima{0};
    const auto ler = [&](impl& leitor) {
        for (std::size_t k; (k = proxima++) < pendentes.size();) leitor.preparar(pendentes[k]);
    };
    std::vector<std::thread> ajudantes;
    ajudantes.reserve(static_cast<std::size_t>(std::max(1, leitores)));
    const std::size_t n =
        std::min(pendentes.size(), static_cast<std::size_t>(std::max(1, leitores)));
    for (std::size_t k = 1; k < n; ++k) {
        try {
            ajudantes.emplace_back([&] {
                std::unique_ptr<impl> outro;
                try {
                    outro = std::make_unique<impl>(m->comum);
                } catch (...) {
                    return;  // the others read its share
                }
                ler(*outro);
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer readers do it all
        }
    }
    ler(*m);
    for (auto& t : ajudantes) t.join();
}

std::vector<int> documento_pdf::paginas_lidas_por_ocr() const {
    std::lock_guard<std::mutex> t(m->comum->ocr.trava);
    std::vector<int> r;
    for (const auto& [i, lida] : m->comum->ocr.lidas) r.push_back(i);
    return r;
}

bool documento_pdf::reparado() const {
    return m->doc.reparado();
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
