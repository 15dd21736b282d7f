#pragma once

// Synthetic PDFs for tests, samples and benchmarks: texts placed at exact positions with
// the standard Helvetica font, written through MuPDF.

#include <string>
#include <vector>

namespace velmora::sintetico {

/// A text drawn on a page: the left edge x and the top of its glyph box, in points from the
/// page's top-left corner, y growing downward, as the line engines report them.
struct texto {
    double x = 0.0;
    double top = 0.0;
    std::string conteudo;
    double tamanho = 10.0;
};

/// One page; its texts are written to the content stream in vector order.
struct pagina {
    std::vector<texto> textos;
    double largura = 595.0;
    double altura = 842.0;
};

/// Writes the pages as a PDF at `caminho`. Throws std::runtime_error on failure.
void gravar_pdf(const std::string& caminho, const std::vector<pagina>& paginas);

}  // namespace velmora::sintetico
