#pragma once

// Reading page images with Tesseract: what a scanned page says, as the characters and words
// the two line engines read from a text page, in PDF points.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_utils.h"

namespace velmora::ocr {

/// Resolution at which page images are rendered for reading.
inline constexpr double DPI = 300.0;

/// A page rendered in 8-bit grey, rows top to bottom, `largura` bytes a row, at `dpi`.
struct imagem_cinza {
    int largura = 0;
    int altura = 0;
    double dpi = DPI;
    std::vector<std::uint8_t> pixels;
};

/// What OCR read on one page. Characters carry a blank between the words of a line (engine
/// A splits words at blanks); words are Tesseract's, but for the stray marks it takes for
/// words (tirar_marcas_soltas), boxes in points from the page's top left, y down, each
/// word's characters within its box. Every character of a text line has the line's top, so
/// that the words of one printed line stay on one line whatever their letters' heights.
struct leitura_pagina {
    std::vector<pdf_utils::caractere> caracteres;
    std::vector<pdf_utils::palavra_mupdf> palavras;
};

/// Takes out of `lida` every word that is a stray mark standing alone (a lone "'", "`", "‘",
/// "’", "," or ".") with its characters; a mark inside or at the edge of a word stays, but
/// for the marks OCR glued to a dotted leader's colon (":," or, the colon read as a bar,
/// "|,", after a word ending in "..."), which leave the colon.
void tirar_marcas_soltas(leitura_pagina& lida);

/// A Tesseract instance with the Portuguese data; one per thread, reused page after page.
class leitor {
public:
    /// Loads the Portuguese data; throws erro when Tesseract or its data is missing.
    leitor();
    ~leitor();
    leitor(const leitor&) = delete;
    leitor& operator=(const leitor&) = delete;

    /// Reads one page image, each amount ("1.234,56") read a second time alone in its box
    /// with digits and signs only; the image is let go as soon as Tesseract holds its copy.
    /// Throws erro when reading takes longer than `limite_segundos`, second readings included.
    leitura_pagina ler(imagem_cinza imagem, double limite_segundos = 60.0);

private:
    struct impl;
    std::unique_ptr<impl> m;
};

/// This thread's reader, made on first use and kept until the thread ends.
leitor& leitor_da_thread();

}  // namespace velmora::ocr
