// piso_mupdf: the floor of any program on MuPDF. Opens the PDF, builds the structured text
// of every page with default options and drops it; prints the page count and the time.
//
//   piso_mupdf ARQUIVO.pdf

#include <mupdf/fitz.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

void silenciar(void*, const char*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Uso: piso_mupdf ARQUIVO.pdf\n", stderr);
        return 2;
    }
    const auto inicio = std::chrono::steady_clock::now();
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return 1;
    fz_set_warning_callback(ctx, silenciar, nullptr);
    fz_document* doc = nullptr;
    fz_page* pag = nullptr;
    fz_stext_page* texto = nullptr;
    int n = 0;
    int status = 0;
    fz_var(doc);
    fz_var(pag);
    fz_var(texto);
    fz_var(n);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, argv[1]);
        n = fz_count_pages(ctx, doc);
        const fz_stext_options opcoes = {};
        for (int i = 0; i < n; ++i) {
            pag = fz_load_page(ctx, doc, i);
            texto = fz_new_stext_page_from_page(ctx, pag, &opcoes);
            fz_drop_stext_page(ctx, texto);
            texto = nullptr;
            fz_drop_page(ctx, pag);
            pag = nullptr;
        }
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, texto);
        fz_drop_page(ctx, pag);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        std::fprintf(stderr, "piso_mupdf: %s\n", fz_caught_message(ctx));
        status = 1;
    }
    fz_drop_context(ctx);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio)
            .count();
    if (status == 0) {
        // Numbers through to_chars: the process locale never formats them.
        char t[32];
        const auto r = std::to_chars(t, t + sizeof t, ms, std::chars_format::fixed, 1);
        const std::string linha =
            std::to_string(n) + " páginas em " + std::string(t, r.ptr) + " ms\n";
        std::fputs(linha.c_str(), stdout);
    }
    return status;
}
