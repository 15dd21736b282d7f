#pragma once

// The two line engines' work on one page's MuPDF structured text, shared by the files of this
// folder only: engine A's characters, layout reader and lines; engine B's words and lines.

#include <mupdf/fitz.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/texto.h"
#include "pdf/pdf_utils.h"

namespace velmora::pdf_utils {

// Both engines and both dumps: a word this close to the line's reference joins the line.
constexpr double TOLERANCIA_LINHA = 3.0;
// A character drawn again this close to an equal one (a fake bold) counts once: within half
// a point, and within 0.3 of its width, so that two narrow letters side by side stay two.
constexpr double NEGRITO_MAXIMO = 0.5;
constexpr double NEGRITO_LARGURA = 0.3;

// Engine A takes MuPDF's characters only, and MuPDF would otherwise insert a blank wherever
// it judges a gap wide, splitting words at gaps below the reader's horizontal tolerance.
constexpr int OPCOES_LAYOUT = FZ_STEXT_INHIBIT_SPACES;
// Engine B takes MuPDF's words as MuPDF forms them: blanks inserted at wide gaps (report
// fields drawn as separate text objects on one baseline come apart), ligatures expanded,
// white space turned into blanks, characters outside the page kept, lines not merged or
// reordered (MuPDF keeps the content order, which is what separates interleaved columns).
constexpr int OPCOES_MUPDF = 0;

/// A coordinate as a sort key. NaN (a degenerate text matrix can give one) sorts last, so
/// that every comparison below stays a strict weak order.
inline double chave(double v) {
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

/// Buffers that engine A's reader reuses from page to page.
struct rascunho_layout {
    std::vector<caractere> caracteres, ordenados;
    std::vector<double> topos;         // the page's distinct tops, ascending
    std::vector<std::uint32_t> grupo;  // each character's index in `topos`
    std::vector<std::size_t> posicao;  // where the next character of each top goes
    std::vector<palavra_layout> palavras;
};

/// The page's characters in content order, with their boxes, tops and sizes.
void caracteres_da_pagina(fz_context* ctx, const fz_stext_page& pagina,
                          std::vector<caractere>& saida);

/// Engine A's reader (see palavras_layout) on `r.caracteres`, which it reorders; the words
/// go to `r.palavras`.
void formar_palavras(rascunho_layout& r);

/// Engine A's lines of one page's words, appended to `linhas`.
void anexar_linhas_layout(const std::vector<palavra_layout>& ps, std::vector<std::string>& linhas);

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

/// MuPDF's words of the page in its order: each line's characters split at blanks, a word's
/// box the union of its characters' boxes, its baseline and size those of its first one.
/// NOTE: the plain form, for the dump and palavras_pdf_mupdf; engine B reads pages through
/// anexar_linhas_mupdf_da_pagina, which must split exactly alike (the tests compare the two).
void palavras_da_pagina(const fz_stext_page& pagina, std::vector<palavra_mupdf>& saida);

/// The MuPDF dump's order: y0 rounded (halves to even), then x0; equal keys keep MuPDF's
/// order. The dump shows MuPDF's words as they come, without engine B's visual lines.
void ordenar_dump_mupdf(std::vector<palavra_mupdf>& ps);

/// Engine B's lines of the words in `r`, appended to `linhas`.
void anexar_linhas_mupdf(rascunho_mupdf& r, std::vector<std::string>& linhas);

/// Engine B on one page, from its structured text to its lines: the same words, order and
/// line breaks as palavras_da_pagina followed by montar_linhas_mupdf.
void anexar_linhas_mupdf_da_pagina(const fz_stext_page& pagina, rascunho_mupdf& r,
                                   std::vector<std::string>& linhas);

}  // namespace velmora::pdf_utils
