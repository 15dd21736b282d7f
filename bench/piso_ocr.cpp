// piso_ocr: the floor of any program that reads scans with Tesseract. Renders every page of
// the PDF in grey at 300 dpi with MuPDF and hands it to one Tesseract with the Portuguese data
// and the library's defaults (one uniform block of text, every feature on), on one thread
// (OpenMP held to its caller, as the program's readers run it); takes the page's text and
// drops it. Prints the page count and the time.
//
//   piso_ocr DIGITALIZADO.pdf

#include <mupdf/fitz.h>
#include <omp.h>
#include <tesseract/baseapi.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

void silenciar(void*, const char*) {}

// The resolution the program renders scans at for OCR.
constexpr float DPI = 300.0F;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Uso: piso_ocr DIGITALIZADO.pdf\n", stderr);
        return 2;
    }
    const auto inicio = std::chrono::steady_clock::now();
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "por") != 0) {
        std::fputs("piso_ocr: dados do Tesseract para português não encontrados\n", stderr);
        return 1;
    }
    api.SetVariable("debug_file", "/dev/null");
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return 1;
    fz_set_warning_callback(ctx, silenciar, nullptr);
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    int n = 0;
    int status = 0;
    fz_var(doc);
    fz_var(pix);
    fz_var(n);
    fz_var(status);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, argv[1]);
        n = fz_count_pages(ctx, doc);
        for (int i = 0; i < n; ++i) {
            pix = fz_new_pixmap_from_page_number(ctx, doc, i, fz_scale(DPI / 72, DPI / 72),
                                                 fz_device_gray(ctx), 0);
            api.SetImage(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                         fz_pixmap_height(ctx, pix), 1, fz_pixmap_stride(ctx, pix));
            api.SetSourceResolution(static_cast<int>(DPI));
            // Text handed over with new[].
            delete[] api.GetUTF8Text();
            fz_drop_pixmap(ctx, pix);
            pix = nullptr;
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        std::fprintf(stderr, "piso_ocr: %s\n", fz_caught_message(ctx));
        status = 1;
    }
    fz_drop_context(ctx);
    api.End();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    if (status == 0) std::printf("%d páginas em %.3f s\n", n, s);
    return status;
}
