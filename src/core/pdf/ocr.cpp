#include "pdf/ocr.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"

namespace velmora::ocr {

namespace {

// Tesseract's page segmentation for these reports: one column of text lines of varying
// sizes. Measured on rendered pages of both layouts, it keeps each table row one line with
// the amount at its end, where the automatic mode splits the amount column into a block of
// its own and a uniform block misreads words of the larger headings.
constexpr auto SEGMENTACAO = tesseract::PSM_SINGLE_COLUMN;

// A deleter for the texts Tesseract hands over with new[].
struct texto_tesseract {
    char* p = nullptr;
    ~texto_tesseract() { delete[] p; }
    std::string_view v() const { return p ? std::string_view(p) : std::string_view(); }
};

struct retangulo {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

retangulo caixa_de(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel nivel) {
    retangulo c;
    it.BoundingBox(nivel, &c.x0, &c.y0, &c.x1, &c.y1);
    return c;
}

/// A word as Tesseract read it: text, box, its line's box and each character's box (pixels).
struct palavra_lida {
    std::string texto;
    retangulo caixa, linha;
    std::vector<std::pair<char32_t, retangulo>> simbolos;
};

/// A word that is only the trace of a table's ruling ("|", "||"): no text of the report.
bool regua(std::string_view p) {
    return !p.empty() && p.find_first_not_of("|") == std::string_view::npos;
}

/// The words of the last recognition, in reading order.
std::vector<palavra_lida> ler_palavras(tesseract::TessBaseAPI& api) {
    std::vector<palavra_lida> r;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return r;
    it->Begin();
    retangulo linha;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            linha = caixa_de(*it, tesseract::RIL_TEXTLINE);
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) || r.empty()) {
            const texto_tesseract t{it->GetUTF8Text(tesseract::RIL_WORD)};
            r.push_back({texto::aparar(t.v()), caixa_de(*it, tesseract::RIL_WORD), linha, {}});
        }
        const retangulo s = caixa_de(*it, tesseract::RIL_SYMBOL);
        const texto_tesseract t{it->GetUTF8Text(tesseract::RIL_SYMBOL)};
        const std::u32string cps = texto::para_u32(t.v());
        // A symbol of several code points (a ligature read as "fi") shares its box evenly.
        const int passo = cps.empty() ? 0 : (s.x1 - s.x0) / static_cast<int>(cps.size());
        for (std::size_t k = 0; k < cps.size(); ++k) {
            if (texto::e_espaco(cps[k])) continue;
            const int x0 = s.x0 + passo * static_cast<int>(k);
            r.back().simbolos.push_back({cps[k], {x0, s.y0, x0 + passo, s.y1}});
        }
    } while (it->Next(tesseract::RIL_SYMBOL));
    std::erase_if(r, [](const palavra_lida& p) { return p.texto.empty() || regua(p.texto); });
    return r;
}

}  // namespace

struct leitor::impl {
    tesseract::TessBaseAPI api;
};

leitor::leitor() : m(std::make_unique<impl>()) {
    // Tesseract parallelises inside a page with OpenMP, whose waiting threads spin: with the
    // pages already read one per core, that made a page ten times slower. Pages are the unit
    // of parallel work here, so every reader thread runs Tesseract on itself alone.
    omp_set_num_threads(1);
    if (m->api.Init(nullptr, "por", tesseract::OEM_LSTM_ONLY) != 0)
        throw erro(
            "Não foi possível iniciar o OCR: os dados do idioma português do Tesseract "
            "(tesseract-ocr-por) não foram encontrados.");
    m->api.SetVariable("debug_file", "/dev/null");
    m->api.SetPageSegMode(SEGMENTACAO);
}

leitor::~leitor() {
    m->api.End();
}

leitura_pagina leitor::ler(const imagem_cinza& imagem, double limite_segundos) {
    omp_set_num_threads(1);
    const std::size_t esperado =
        static_cast<std::size_t>(imagem.largura) * static_cast<std::size_t>(imagem.altura);
    if (imagem.largura <= 0 || imagem.altura <= 0 || imagem.pixels.size() != esperado)
        throw std::logic_error("ocr: imagem com dimensões incoerentes");

    m->api.SetImage(imagem.pixels.data(), imagem.largura, imagem.altura, 1, imagem.largura);
    m->api.SetSourceResolution(static_cast<int>(std::lround(imagem.dpi)));
    tesseract::ETEXT_DESC monitor;
    const double ms = std::min(limite_segundos * 1000.0, static_cast<double>(INT_MAX));
    monitor.set_deadline_msecs(static_cast<std::int32_t>(ms));
    const int r = m->api.Recognize(&monitor);
    if (monitor.deadline_exceeded())
        throw erro("a leitura por OCR passou do limite de " + numeros::curto(limite_segundos) +
                   " s.");
    if (r != 0) throw erro("o OCR não conseguiu ler a imagem da página.");

    const double escala = 72.0 / imagem.dpi;
    std::vector<palavra_lida> palavras = ler_palavras(m->api);
    // NOTE: amounts were also tried read again one by one with digits and their signs only
    // (at the page's scale and at twice it, alone and by vote with the page's reading): on
    // clean pages of both layouts that took a 7 for a 1 more often than it mended a 3 read as
    // a 9, so the page's reading stands. A misread amount is shown by the reconciliation
    // with the totals printed on the same pages.
    leitura_pagina saida;
    const retangulo* linha_anterior = nullptr;
    double x1_anterior = 0.0;
    for (const auto& p : palavras) {
        const double top = p.linha.y0 * escala;
        saida.palavras.push_back(
            {p.caixa.x0 * escala, top, p.caixa.x1 * escala, p.linha.y1 * escala, p.texto});
        // The gap between two words of a line becomes a blank, as a text page draws it.
        if (linha_anterior && linha_anterior->y0 == p.linha.y0 && linha_anterior->x0 == p.linha.x0)
            saida.caracteres.push_back({U' ', x1_anterior, p.caixa.x0 * escala, top});
        for (const auto& [c, s] : p.simbolos)
            saida.caracteres.push_back({c, s.x0 * escala, s.x1 * escala, top});
        x1_anterior = p.caixa.x1 * escala;
        linha_anterior = &p.linha;
    }
    return saida;
}

leitor& leitor_da_thread() {
    thread_local std::unique_ptr<leitor> proprio;
    if (!proprio) proprio = std::make_unique<leitor>();
    return *proprio;
}

}  // namespace velmora::ocr
