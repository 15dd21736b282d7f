#include "pdf/ocr.h"

#include <leptonica/allheaders.h>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/da_thread.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/re.h"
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
    float confianca = 100.0f;  ///< Tesseract's, 0 to 100
};

// An amount as the reports print it: "1.234,56", "-71,40", "112,00".
const re::padrao RE_VALOR("^-?\\d{1,3}(?:\\.\\d{3})*,\\d{2}$|^-?\\d+,\\d{2}$");

// What an amount is made of: a second reading of an amount's box may give nothing else.
constexpr const char* CARACTERES_VALOR = "0123456789.,-";

// A payment date as the reports print it, "15/03/2021", and what it is made of.
const re::padrao RE_DATA_OCR("^\\d{2}/\\d{2}/\\d{4}$");
constexpr const char* CARACTERES_DATA = "0123456789/";
// A date read with less confidence than this is read a second time: a digit misread in a
// payment date moves the payment to another month's DARF, and no printed total checks it.
constexpr float CONFIANCA_DATA = 90.0f;

// The least mean confidence (0 to 100) of a second reading that may replace the page's. On
// the rendered payment-movements pages, clean and degraded, the one wrong second reading
// scored 57 and the right ones 96.
constexpr int CONFIANCA_RELEITURA = 80;

// Pixels added around an amount's box for its second reading (about 0.5 mm at 300 dpi).
constexpr int MARGEM_RELEITURA = 6;

/// A word that is only the trace of a table's ruling ("|", "||"): no text of the report.
bool regua(std::string_view p) {
    return !p.empty() && p.find_first_not_of("|") == std::string_view::npos;
}

// What OCR takes for a word of its own in the gaps between words: a speck, the end of a
// ruling, nothing visible at all. Read between "CNPJ/CPF" and the tax id, such a mark stops
// the header being recognised ("CNPJ/CPF ' 12.345.678/0001-90"), and read as the tax id
// ("CNPJ/CPF , 12.345.678/0001-90") it makes the supplier one without a CNPJ.
constexpr std::u32string_view MARCAS_SOLTAS = U"'`\u2018\u2019,.";

/// A word that is one stray mark and nothing else.
bool marca_solta(std::string_view p) {
    const std::u32string cps = texto::para_u32(p);
    return cps.size() == 1 && MARCAS_SOLTAS.find(cps[0]) != std::u32string_view::npos;
}

/// Lays the word's characters side by side over its box, each as wide as the others.
void espalhar(palavra_lida& p, const std::u32string& cps) {
    p.simbolos.clear();
    const int n = static_cast<int>(cps.size());
    if (n == 0) return;
    const int largura = std::max(p.caixa.x1 - p.caixa.x0, n);
    for (int k = 0; k < n; ++k) {
        const int x0 = p.caixa.x0 + largura * k / n;
        const int x1 = p.caixa.x0 + largura * (k + 1) / n;
        p.simbolos.push_back({cps[static_cast<std::size_t>(k)], {x0, p.caixa.y0, x1, p.caixa.y1}});
    }
}

/// Tesseract's boxes of a word's characters, kept when each starts clearly right of the one
/// before. On blurred pages they may overlap or come out of order, and engine A, which
/// orders a line's characters by their left edge and counts a character drawn again at
/// the same place once, then read "2.145,54" as "2.145,45" and "144.704,93" as "14.704,93";
/// such a word's characters are laid out evenly over its box.
void ordenar_simbolos(palavra_lida& p) {
    const std::size_t n = p.simbolos.size();
    if (n < 2) return;
    const int passo_minimo = std::max(1, (p.caixa.x1 - p.caixa.x0) / static_cast<int>(n) / 3);
    for (std::size_t k = 1; k < n; ++k) {
        if (p.simbolos[k].second.x0 - p.simbolos[k - 1].second.x0 >= passo_minimo) continue;
        std::u32string cps;
        for (const auto& s : p.simbolos) cps.push_back(s.first);
        espalhar(p, cps);
        return;
    }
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
            r.push_back({texto::aparar(t.v()),
                         caixa_de(*it, tesseract::RIL_WORD),
                         linha,
                         {},
                         it->Confidence(tesseract::RIL_WORD)});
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
    for (auto& p : r) ordenar_simbolos(p);
    return r;
}

/// Reads again, alone in its box with only the characters of `caracteres`, every word for
/// which `escolher` holds, in each of `segmentacoes` in turn until one reading settles it: it
/// confirms the page's, or it is a confident reading that `forma` accepts, which replaces the
/// page's. False when `monitor`'s deadline passed first.
template <class Escolha>
bool reler(tesseract::TessBaseAPI& api, int largura, int altura,
           std::vector<palavra_lida>& palavras, tesseract::ETEXT_DESC& monitor,
           const char* caracteres, const re::padrao& forma,
           std::initializer_list<tesseract::PageSegMode> segmentacoes, Escolha escolher) {
    api.SetVariable("tessedit_char_whitelist", caracteres);
    for (auto& p : palavras) {
        if (!escolher(p)) continue;
        const int x0 = std::max(0, p.caixa.x0 - MARGEM_RELEITURA);
        const int y0 = std::max(0, p.linha.y0 - MARGEM_RELEITURA);
        const int x1 = std::min(largura, p.caixa.x1 + MARGEM_RELEITURA);
        const int y1 = std::min(altura, p.linha.y1 + MARGEM_RELEITURA);
        api.SetRectangle(x0, y0, x1 - x0, y1 - y0);
        // Each recognition starts again from the box.
        for (const auto segmentacao : segmentacoes) {
            api.SetPageSegMode(segmentacao);
            const int r = api.Recognize(&monitor);
            if (monitor.deadline_exceeded()) return false;
            if (r != 0) continue;
            const texto_tesseract t{api.GetUTF8Text()};
            const std::string lido = texto::aparar(t.v());
            const bool confiante = api.MeanTextConf() >= CONFIANCA_RELEITURA;
            if (lido == p.texto && confiante) break;
            if (!confiante || !forma.encontrado(lido)) continue;
            p.texto = lido;
            espalhar(p, texto::para_u32(lido));
            break;
        }
    }
    return true;
}

/// Reads every amount of the page again, alone in its box, as one word of digits and their
/// signs only; a confident reading that is an amount replaces the page's. Read within its
/// line, the page's reading took a 3 for a 9 or a 7 for a 1 in amounts on clean pages, with
/// the same confidence as the digits it read right; read alone, the same boxes gave the
/// printed amounts. Tesseract must still hold the image the page was read from, `largura` ×
/// `altura` pixels. False when `monitor`'s deadline passed first.
/// The same for the payment dates that the page's reading was less sure of, with digits and
/// "/" only.
bool reler_valores(tesseract::TessBaseAPI& api, int largura, int altura,
                   std::vector<palavra_lida>& palavras, tesseract::ETEXT_DESC& monitor) {
    // The reader goes back to reading whole pages however this ends.
    struct restaurar {
        tesseract::TessBaseAPI& api;
        ~restaurar() {
            api.SetVariable("tessedit_char_whitelist", "");
            api.SetPageSegMode(SEGMENTACAO);
        }
    } restaura{api};
    const auto de_data = [](const palavra_lida& p) {
        return p.confianca < CONFIANCA_DATA && RE_DATA_OCR.encontrado(p.texto);
    };
    // NOTE: an amount's box read as a word that settles nothing is read once more as a line:
    // on a clean page the word reading gave "4177" (confidence 12) for "4.777,71", which the
    // page had read "4.777,11", and the line reading "4.777,71" (87).
    return reler(api, largura, altura, palavras, monitor, CARACTERES_VALOR, RE_VALOR,
                 {tesseract::PSM_SINGLE_WORD, tesseract::PSM_SINGLE_LINE},
                 [](const palavra_lida& p) { return RE_VALOR.encontrado(p.texto); }) &&
           reler(api, largura, altura, palavras, monitor, CARACTERES_DATA, RE_DATA_OCR,
                 {tesseract::PSM_SINGLE_WORD}, de_data);
}

/// OpenMP in this thread runs every parallel region on the calling thread alone. (The Windows
/// build's Tesseract is built without OpenMP: there is nothing to turn off.)
void sem_paralelismo_interno() {
#ifdef _OPENMP
    omp_set_num_threads(1);
    // NOTE: Tesseract's network code asks for its team size in the pragma itself
    // (num_threads), which omp_set_num_threads does not override: each step of a line still
    // woke a team of threads, some two million futex calls a page. With no active level
    // allowed, every region runs on its caller.
    omp_set_max_active_levels(0);
#endif
}

}  // namespace

struct leitor::impl {
    tesseract::TessBaseAPI api;
};

leitor::leitor() : m(std::make_unique<impl>()) {
    // Tesseract parallelises inside a page with OpenMP, whose waiting threads spin: with the
    // pages already read one per core, that made a page ten times slower. Pages are the unit
    // of parallel work here, so every reader thread runs Tesseract on itself alone.
    sem_paralelismo_interno();
    // Leptonica's notes on stderr are for its developers; what goes wrong here reaches the
    // user as this program's own message. (Each engine makes a debugging font Leptonica
    // cannot decode without TIFF, as in the Windows build: four lines of noise per engine.)
    static std::once_flag silencio;
    std::call_once(silencio, [] { setMsgSeverity(L_SEVERITY_NONE); });
    // Tesseract's own notes, those of a failed start among them, go to its debug file.
    m->api.SetVariable("debug_file", "/dev/null");
    if (m->api.Init(nullptr, "por", tesseract::OEM_LSTM_ONLY) != 0)
        throw erro(
            "Não foi possível iniciar o OCR: os dados do idioma português do Tesseract "
            "(tesseract-ocr-por) não foram encontrados.");
    // NOTE: some of Tesseract's settings are the process's, shared by every instance: they
    // are set once, by the first reader, before any page is read.
    static std::once_flag globais;
    std::call_once(globais, [this] {
        // The reports are printed in proportional fonts. Tesseract otherwise tests every
        // line for a fixed pitch before it forms words (4 % of a page's time), and the LSTM
        // reads the lines whatever the words; the lines read are the same without the test.
        m->api.SetVariable("textord_all_prop", "1");
    });
    m->api.SetPageSegMode(SEGMENTACAO);
}

leitor::~leitor() {
    m->api.End();
}

leitura_pagina leitor::ler(imagem_cinza imagem, double limite_segundos) {
    sem_paralelismo_interno();
    const std::size_t esperado =
        static_cast<std::size_t>(imagem.largura) * static_cast<std::size_t>(imagem.altura);
    if (imagem.largura <= 0 || imagem.altura <= 0 || imagem.pixels.size() != esperado)
        throw std::logic_error("ocr: imagem com dimensões incoerentes");

    m->api.SetImage(imagem.pixels.data(), imagem.largura, imagem.altura, 1, imagem.largura);
    m->api.SetSourceResolution(static_cast<int>(std::lround(imagem.dpi)));
    // Tesseract holds a copy: ours (9 MB for an A4 page at 300 dpi) is not kept beside it in
    // every reader while the page is read.
    imagem.pixels = {};
    tesseract::ETEXT_DESC monitor;
    const double ms = std::min(limite_segundos * 1000.0, static_cast<double>(INT_MAX));
    monitor.set_deadline_msecs(static_cast<std::int32_t>(ms));
    const auto limite_passado = [&] {
        return erro("a leitura por OCR passou do limite de " + numeros::curto(limite_segundos) +
                    " s.");
    };
    const int r = m->api.Recognize(&monitor);
    if (monitor.deadline_exceeded()) throw limite_passado();
    if (r != 0) throw erro("o OCR não conseguiu ler a imagem da página.");

    const double escala = 72.0 / imagem.dpi;
    std::vector<palavra_lida> palavras = ler_palavras(m->api);
    // NOTE: a second reading is another reading, not a repair: an amount it changes still
    // goes through the reconciliation with the totals printed on the same pages.
    if (!reler_valores(m->api, imagem.largura, imagem.altura, palavras, monitor))
        throw limite_passado();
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
    tirar_marcas_soltas(saida);
    return saida;
}

namespace {

/// A dotted leader's colon read together with the stray mark after it, as one word (":,"),
/// or with the colon taken for a ruling ("|,"), as a report's "Credor.........:" came out of
/// one build of Tesseract: the word that follows a word ending in a leader ("...") on its
/// line and is a colon or a bar and nothing but marks after it.
bool dois_pontos_com_marca(const pdf_utils::palavra_mupdf& antes,
                           const pdf_utils::palavra_mupdf& p) {
    if (antes.y0 != p.y0 || !antes.texto.ends_with("...")) return false;
    const std::u32string cps = texto::para_u32(p.texto);
    if (cps.size() < 2 || (cps[0] != U':' && cps[0] != U'|')) return false;
    return std::all_of(cps.begin() + 1, cps.end(), [](char32_t c) {
        return MARCAS_SOLTAS.find(c) != std::u32string_view::npos;
    });
}

/// Whether `c` is one of the word's characters (not a blank): a word's characters have its
/// top and lie within its box.
bool da_palavra(const pdf_utils::caractere& c, const pdf_utils::palavra_mupdf& p) {
    const double meio = (c.x0 + c.x1) / 2.0;
    return !texto::e_espaco(c.c) && c.top == p.y0 && meio >= p.x0 && meio <= p.x1;
}

/// Makes such a word the colon it stands for: its leftmost character becomes ':' and the
/// marks' characters after it go.
void so_dois_pontos(leitura_pagina& lida, pdf_utils::palavra_mupdf& p) {
    pdf_utils::caractere* dois_pontos = nullptr;
    for (auto& c : lida.caracteres)
        if (da_palavra(c, p) && (!dois_pontos || c.x0 < dois_pontos->x0)) dois_pontos = &c;
    if (!dois_pontos) return;
    dois_pontos->c = U':';
    const double x0 = dois_pontos->x0;
    std::erase_if(lida.caracteres,
                  [&](const pdf_utils::caractere& c) { return da_palavra(c, p) && c.x0 != x0; });
    p.texto = ":";
}

}  // namespace

void tirar_marcas_soltas(leitura_pagina& lida) {
    for (std::size_t k = 1; k < lida.palavras.size(); ++k)
        if (dois_pontos_com_marca(lida.palavras[k - 1], lida.palavras[k]))
            so_dois_pontos(lida, lida.palavras[k]);
    std::vector<pdf_utils::palavra_mupdf> marcas;
    std::erase_if(lida.palavras, [&](const pdf_utils::palavra_mupdf& p) {
        if (!marca_solta(p.texto)) return false;
        marcas.push_back(p);
        return true;
    });
    if (marcas.empty()) return;
    // The blanks on either side stay: two blanks in a row part two words as one does.
    std::erase_if(lida.caracteres, [&](const pdf_utils::caractere& c) {
        return std::any_of(marcas.begin(), marcas.end(),
                           [&](const pdf_utils::palavra_mupdf& m) { return da_palavra(c, m); });
    });
}

leitor& leitor_da_thread() {
    std::unique_ptr<leitor>& proprio = da_thread::objeto<std::unique_ptr<leitor>>();
    if (!proprio) proprio = std::make_unique<leitor>();
    return *proprio;
}

}  // namespace velmora::ocr
