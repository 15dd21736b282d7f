#pragma once

// Synthetic PDFs for tests, samples and benchmarks: texts placed at exact positions with
// the standard Helvetica font, written through MuPDF.

#include <string>
#include <vector>

namespace velmora::sintetico {

/// A text drawn on a page: the left edge x and the top of its glyph box, in points from the
/// page's top-left corner, y growing downward, as the line engines report them (MuPDF works
/// in floats: the reported top is float(top), exactly). `conteudo` is UTF-8 and must be
/// writable in Windows-1252 (Latin-1 and a few typographic signs such as "–" and "€").
struct texto {
    double x = 0.0;
    double top = 0.0;
    std::string conteudo;
    double tamanho = 10.0;
};

/// A stroked rectangle (a table border, a box without text), in the same coordinates.
struct retangulo {
    double x = 0.0;
    double top = 0.0;
    double largura = 0.0;
    double altura = 0.0;
};

/// One page. Its rectangles are drawn first, then its texts, each text its own text object,
/// written to the content stream in vector order (not in visual order).
struct pagina {
    std::vector<texto> textos;
    std::vector<retangulo> retangulos;
    double largura = 595.0;
    double altura = 842.0;
};

/// `utf8` as a PDF literal string in WinAnsiEncoding, parentheses included. Throws
/// std::runtime_error on a text outside Windows-1252.
std::string literal_winansi(const std::string& utf8);

/// Writes the pages as a PDF at `caminho`, the same bytes for the same input. With a
/// `senha`, the file is encrypted (AES-256) and opening it asks for that password.
/// Throws std::runtime_error on a text outside Windows-1252 or when the file cannot be
/// written.
void gravar_pdf(const std::string& caminho, const std::vector<pagina>& paginas,
                const std::string& senha = {});

}  // namespace velmora::sintetico
