// ocr_linhas: where OCR misreads a report. A text PDF is scanned as ocr_precisao scans it
// (clean at 300 dpi, or degraded at 200 dpi), the lines the layout's engine gives from
// each page of the text and of the scan (read by OCR, as a run reads it) are compared, and
// every pair of lines that differ is printed.
//
//   ocr_linhas TEXTO.pdf [--degradado]

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "digitalizado.h"
#include "extracao/pipeline.h"
#include "pdf/pdf_utils.h"

using namespace velmora;

namespace {

std::vector<std::string> linhas(pdf_utils::documento_pdf& doc, pipeline::motor m, int p) {
    std::vector<std::string> r;
    if (m == pipeline::motor::layout)
        doc.ler_linhas_layout(p, r);
    else
        doc.ler_linhas_mupdf(p, r);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc == 3 && std::string(argv[2]) != "--degradado") || argc > 3) {
        std::fprintf(stderr, "uso: ocr_linhas TEXTO.pdf [--degradado]\n");
        return 2;
    }
    const std::string copia = std::string(argv[1]) + ".digitalizado.pdf";
    if (argc == 3)
        sintetico::digitalizar(argv[1], copia, 200.0, sintetico::degradacao{});
    else
        sintetico::digitalizar(argv[1], copia, 300.0);
    const int tipo = pipeline::ler_pdf(argv[1]).tipo;
    pipeline::motor m = pipeline::motor::layout;
    for (const auto& l : pipeline::leiautes())
        if (l.tipo == tipo) m = l.motor_linhas;
    pdf_utils::documento_pdf texto(argv[1]), digitalizado(copia);
    std::size_t diferentes = 0, total = 0;
    for (int p = 0; p < texto.paginas(); ++p) {
        const std::vector<std::string> a = linhas(texto, m, p), b = linhas(digitalizado, m, p);
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const std::string la = i < a.size() ? a[i] : "<nada>";
            const std::string lb = i < b.size() ? b[i] : "<nada>";
            ++total;
            if (la == lb) continue;
            ++diferentes;
            std::printf("p%d l%zu\n  texto: %s\n  ocr:   %s\n", p + 1, i, la.c_str(), lb.c_str());
        }
    }
    std::printf("%zu de %zu linhas diferem\n", diferentes, total);
    return 0;
}
