#include "digitalizado.h"

#include <jpeglib.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "comum.h"

namespace velmora::sintetico {

namespace {

// Swallows MuPDF's errors and warnings; failures still reach the caller as exceptions, through
// fz_catch.
void silenciar(void*, const char*) {}

// Owns one MuPDF context for a scope. Declare it before the objects made with it, and drop those
// explicitly before it goes away, since dropping them needs the live context.
struct contexto {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    contexto() {
        if (!ctx) throw std::runtime_error("digitalizado: sem memória para o MuPDF");
        fz_set_error_callback(ctx, silenciar, nullptr);
        fz_set_warning_callback(ctx, silenciar, nullptr);
        // fz_open_document picks a handler by file type and finds none unless they are registered
        // first.
        fz_register_document_handlers(ctx);
    }
    ~contexto() { fz_drop_context(ctx); }
};

/// Grey level of a pixel, white outside the image.
double em(const ocr::imagem_cinza& im, int x, int y) {
    // White here means that corners uncovered by the rotation, and blur windows reaching past an
    // edge, blend into blank paper rather than a dark frame.
    if (x < 0 || y < 0 || x >= im.largura || y >= im.altura) return 255.0;
    return im.pixels[static_cast<std::size_t>(y) * im.largura + x];
}

/// A standard normal draw (Box-Muller over the portable sequence).
double normal(sorteio& s) {
    // The shift keeps the top 53 bits, the precision of a double. Adding 1 keeps u1 above zero, so
    // the logarithm stays finite and the result never exceeds about 8.6 in magnitude.
    const double u1 = (static_cast<double>(s.proximo() >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(s.proximo() >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace

std::vector<unsigned char> codificar_jpeg(const ocr::imagem_cinza& im, int qualidade) {
    jpeg_compress_struct c{};
    jpeg_error_mgr erro{};
    c.err = jpeg_std_error(&erro);
    jpeg_create_compress(&c);
    unsigned char* dados = nullptr;
    unsigned long tamanho = 0;
    jpeg_mem_dest(&c, &dados, &tamanho);
    c.image_width = static_cast<JDIMENSION>(im.largura);
    c.image_height = static_cast<JDIMENSION>(im.altura);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, qualidade, TRUE);
    const auto densidade = static_cast<UINT16>(std::lround(im.dpi));
    c.density_unit = 1;
    c.X_density = densidade;
    c.Y_density = densidade;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW linha = const_cast<JSAMPROW>(
            im.pixels.data() + static_cast<std::size_t>(c.next_scanline) * im.largura);
        jpeg_write_scanlines(&c, &linha, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<unsigned char> r(dados, dados + tamanho);
    jpeg_destroy_compress(&c);
    std::free(dados);
    return r;
}

ocr::imagem_cinza renderizar_pagina(const std::string& pdf, int pagina, double dpi) {
    contexto c;
    fz_context* ctx = c.ctx;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    ocr::imagem_cinza r;
    r.dpi = dpi;
    bool ok = true;
    // fz_try is built on setjmp; fz_var keeps these pointers' values valid after a jump, so the
    // drops below see what was really allocated.
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        doc = fz_open_document(ctx, pdf.c_str());
        // PDF space has 72 points to the inch: 200 dpi gives a scale of about 2.78, and a 595 ×
        // 842 point page becomes roughly 1653 × 2339 pixels.
        const float z = static_cast<float>(dpi / 72.0);
        pix = fz_new_pixmap_from_page_number(ctx, doc, pagina, fz_scale(z, z), fz_device_gray(ctx),
                                             0);
    }
    fz_catch(ctx) ok = false;
    if (ok) {
        r.largura = fz_pixmap_width(ctx, pix);
        r.altura = fz_pixmap_height(ctx, pix);
        const int passo = fz_pixmap_stride(ctx, pix);
        const unsigned char* p = fz_pixmap_samples(ctx, pix);
        r.pixels.resize(static_cast<std::size_t>(r.largura) * r.altura);
        // The pixmap's stride may differ from its width, so rows are copied one at a time into the
        // packed layout that em and jpeg index.
        for (int y = 0; y < r.altura; ++y)
            std::copy_n(p + static_cast<std::size_t>(y) * passo, r.largura,
                        r.pixels.begin() + static_cast<std::ptrdiff_t>(y) * r.largura);
    }
    // Reached on success and failure alike, before the throw; dropping a null pointer does
    // nothing.
    fz_drop_pixmap(ctx, pix);
    fz_drop_document(ctx, doc);
    if (!ok) throw std::runtime_error("renderizar_pagina('" + pdf + "'): página ilegível");
    return r;
}

// Applies rotation, then blur, then noise. Noise comes last so that the blur does not smooth the
// grain away.
ocr::imagem_cinza degradar(const ocr::imagem_cinza& im, const degradacao& d) {
    ocr::imagem_cinza r = im;
    // Rotation about the centre, bilinear.
    const double a = d.graus * std::numbers::pi / 180.0, cs = std::cos(a), sn = std::sin(a);
    const double cx = im.largura / 2.0, cy = im.altura / 2.0;
    for (int y = 0; y < im.altura; ++y)
        for (int x = 0; x < im.largura; ++x) {
            // Works backwards, from each destination pixel to its source point, so no holes
            // appear. At 0.5 degrees, a pixel 100 to the right of the centre reads from about 0.87
            // pixels lower, which lifts the right side.
            const double dx = x - cx, dy = y - cy;
            const double sx = cx + dx * cs - dy * sn, sy = cy + dx * sn + dy * cs;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            // The four weights sum to 1. With fx = 0.25 and fy = 0, the result is 75% of the left
            // pixel and 25% of the right one.
            const double v = em(im, x0, y0) * (1 - fx) * (1 - fy) +
                             em(im, x0 + 1, y0) * fx * (1 - fy) +
                             em(im, x0, y0 + 1) * (1 - fx) * fy + em(im, x0 + 1, y0 + 1) * fx * fy;
            r.pixels[static_cast<std::size_t>(y) * im.largura + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    // Separable Gaussian blur.
    if (d.desfoque > 0) {
        // Three standard deviations hold nearly all of the Gaussian: 0.7 gives a radius of 3 and a
        // kernel of 7 weights.
        const int raio = static_cast<int>(std::ceil(3 * d.desfoque));
        std::vector<double> k(2 * raio + 1);
        double soma = 0;
        for (int i = -raio; i <= raio; ++i)
            soma += k[i + raio] = std::exp(-(i * i) / (2 * d.desfoque * d.desfoque));
        // Normalising to a sum of 1 keeps uniform areas at their grey level.
        for (double& v : k) v /= soma;
        for (int passo = 0; passo < 2; ++passo) {
            // Each pass reads from a snapshot, otherwise pixels already blurred would feed into
            // their neighbours. Pass 0 runs horizontally; pass 1 runs vertically over its result.
            const ocr::imagem_cinza f = r;
            for (int y = 0; y < f.altura; ++y)
                for (int x = 0; x < f.largura; ++x) {
                    double v = 0;
                    for (int i = -raio; i <= raio; ++i)
                        v += k[i + raio] * (passo == 0 ? em(f, x + i, y) : em(f, x, y + i));
                    r.pixels[static_cast<std::size_t>(y) * f.largura + x] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                }
        }
    }
    if (d.ruido > 0) {
        // Draws are consumed in row order from a fresh generator, so the grain depends on the seed
        // and the pixel's position. Clamping means white paper can only darken.
        sorteio s(d.semente);
        for (auto& p : r.pixels)
            p = static_cast<std::uint8_t>(
                std::clamp(std::lround(p + d.ruido * normal(s)), 0L, 255L));
    }
    return r;
}

void gravar_pdf_de_imagens(const std::string& caminho,
                           const std::vector<ocr::imagem_cinza>& paginas, int qualidade) {
    contexto c;
    fz_context* ctx = c.ctx;
    pdf_document* doc = nullptr;
    bool ok = true;
    // The JPEG data are made before any MuPDF call: no C++ object may live across fz_try.
    std::vector<std::vector<unsigned char>> jpegs;
    for (const auto& p : paginas) jpegs.push_back(codificar_jpeg(p, qualidade));
    fz_buffer* dados = nullptr;
    fz_image* imagem = nullptr;
    fz_buffer* conteudo = nullptr;
    pdf_obj* recursos = nullptr;
    fz_var(doc);
    fz_var(dados);
    fz_var(imagem);
    fz_var(conteudo);
    fz_var(recursos);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        for (std::size_t i = 0; i < paginas.size(); ++i) {
            const double w = paginas[i].largura * 72.0 / paginas[i].dpi;
            const double h = paginas[i].altura * 72.0 / paginas[i].dpi;
            dados = fz_new_buffer_from_copied_data(ctx, jpegs[i].data(), jpegs[i].size());
            imagem = fz_new_image_from_buffer(ctx, dados);
            recursos = pdf_new_dict(ctx, doc, 1);
            pdf_obj* xobjs = pdf_dict_put_dict(ctx, recursos, PDF_NAME(XObject), 1);
            pdf_dict_puts_drop(ctx, xobjs, "Im0", pdf_add_image(ctx, doc, imagem));
            conteudo = fz_new_buffer(ctx, 64);
            fz_append_printf(ctx, conteudo, "q %g 0 0 %g 0 0 cm /Im0 Do Q", w, h);
            pdf_obj* pag = pdf_add_page(
                ctx, doc, fz_make_rect(0, 0, static_cast<float>(w), static_cast<float>(h)), 0,
                recursos, conteudo);
            pdf_insert_page(ctx, doc, -1, pag);
            pdf_drop_obj(ctx, pag);
            pdf_drop_obj(ctx, recursos);
            recursos = nullptr;
            fz_drop_buffer(ctx, conteudo);
            conteudo = nullptr;
            fz_drop_image(ctx, imagem);
            imagem = nullptr;
            fz_drop_buffer(ctx, dados);
            dados = nullptr;
        }
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        pdf_save_document(ctx, doc, caminho.c_str(), &opcoes);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, recursos);
        fz_drop_buffer(ctx, conteudo);
        fz_drop_image(ctx, imagem);
        fz_drop_buffer(ctx, dados);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) ok = false;
    if (!ok) throw std::runtime_error("gravar_pdf_de_imagens('" + caminho + "'): falhou");
}

void digitalizar(const std::string& origem, const std::string& destino, double dpi,
                 const std::optional<degradacao>& d, const std::set<int>& paginas) {
    int n = 0;
    {
        // This scope closes the document and its context before renderizar_pagina opens the same
        // file with its own.
        contexto c;
        fz_document* doc = nullptr;
        bool ok = true;
        fz_var(doc);
        fz_var(n);
        fz_try(c.ctx) {
            doc = fz_open_document(c.ctx, origem.c_str());
            n = fz_count_pages(c.ctx, doc);
        }
        fz_always(c.ctx) fz_drop_document(c.ctx, doc);
        fz_catch(c.ctx) ok = false;
        if (!ok) throw std::runtime_error("digitalizar('" + origem + "'): PDF ilegível");
    }
    const auto escaneada = [&](int i) { return paginas.empty() || paginas.count(i) > 0; };
    std::vector<ocr::imagem_cinza> imagens;
    for (int i = 0; i < n; ++i) {
        if (!escaneada(i)) continue;
        ocr::imagem_cinza im = renderizar_pagina(origem, i, dpi);
        if (d) {
            degradacao di = *d;
            // The seed follows the page number, not the position among the scanned pages, so a
            // page gets the same noise whichever others are selected.
            di.semente = d->semente + static_cast<std::uint64_t>(i);
            im = degradar(im, di);
        }
        imagens.push_back(std::move(im));
    }
    if (paginas.empty()) return gravar_pdf_de_imagens(destino, imagens);

    // A mixed document: the scanned pages from a PDF of images, the others from the original.
    const std::string so_imagens = destino + ".imagens.pdf";
    gravar_pdf_de_imagens(so_imagens, imagens);
    contexto c;
    fz_context* ctx = c.ctx;
    pdf_document* texto = nullptr;
    pdf_document* imagem = nullptr;
    pdf_document* saida = nullptr;
    bool ok = true;
    fz_var(ok);
    fz_var(texto);
    fz_var(imagem);
    fz_var(saida);
    fz_try(ctx) {
        texto = pdf_open_document(ctx, origem.c_str());
        imagem = pdf_open_document(ctx, so_imagens.c_str());
        saida = pdf_create_document(ctx);
        // Counts pages in the images file, which holds only the scanned ones in ascending order.
        // With 4 pages and {1, 3} selected, the output takes text 0, image 0, text 2, image 1.
        int k = 0;
        for (int i = 0; i < n; ++i) {
            if (escaneada(i))
                pdf_graft_page(ctx, saida, -1, imagem, k++);
            else
                pdf_graft_page(ctx, saida, -1, texto, i);
        }
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        pdf_save_document(ctx, saida, destino.c_str(), &opcoes);
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, saida);
        pdf_drop_document(ctx, imagem);
        pdf_drop_document(ctx, texto);
    }
    fz_catch(ctx) ok = false;
    std::remove(so_imagens.c_str());
    if (!ok) throw std::runtime_error("digitalizar('" + destino + "'): falhou");
}

void gravar_bomba_de_pixels(const std::string& caminho, int largura, int altura) {
    contexto c;
    fz_context* ctx = c.ctx;
    pdf_document* doc = nullptr;
    fz_buffer* zeros = nullptr;
    fz_buffer* dados = nullptr;
    fz_buffer* conteudo = nullptr;
    pdf_obj* recursos = nullptr;
    pdf_obj* img = nullptr;
    bool ok = true;
    fz_var(ok);
    fz_var(doc);
    fz_var(zeros);
    fz_var(dados);
    fz_var(conteudo);
    fz_var(recursos);
    fz_var(img);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        // One row's worth of zeros, compressed: the declared size is what matters.
        zeros = fz_new_buffer(ctx, static_cast<std::size_t>(largura));
        for (int i = 0; i < largura; ++i) fz_append_byte(ctx, zeros, 0);
        size_t tamanho = 0;
        unsigned char* comprimido =
            fz_new_deflated_data_from_buffer(ctx, &tamanho, zeros, FZ_DEFLATE_BEST);
        // The buffer takes ownership of comprimido, so it is not freed separately.
        dados = fz_new_buffer_from_data(ctx, comprimido, tamanho);
        img = pdf_add_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, img, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, img, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, img, PDF_NAME(Width), largura);
        // Width × Height at 8 bits promises far more than the stream holds: 20000 × 20000 declares
        // 400 million bytes, while the data inflate to 20000.
        pdf_dict_put_int(ctx, img, PDF_NAME(Height), altura);
        pdf_dict_put(ctx, img, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        pdf_dict_put_int(ctx, img, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, img, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        // The final 1 says the data are already compressed, so they are stored as they are and
        // must match the FlateDecode filter set above.
        pdf_update_stream(ctx, doc, img, dados, 1);
        recursos = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjs = pdf_dict_put_dict(ctx, recursos, PDF_NAME(XObject), 1);
        // Unlike pdf_dict_puts_drop, this leaves the caller's reference to img in place, so
        // fz_always still has to drop it.
        pdf_dict_puts(ctx, xobjs, "Im0", img);
        conteudo = fz_new_buffer(ctx, 64);
        fz_append_string(ctx, conteudo, "q 595 0 0 842 0 0 cm /Im0 Do Q");
        pdf_obj* pag = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 595, 842), 0, recursos, conteudo);
        pdf_insert_page(ctx, doc, -1, pag);
        pdf_drop_obj(ctx, pag);
        pdf_save_document(ctx, doc, caminho.c_str(), &pdf_default_write_options);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, img);
        pdf_drop_obj(ctx, recursos);
        fz_drop_buffer(ctx, conteudo);
        fz_drop_buffer(ctx, dados);
        fz_drop_buffer(ctx, zeros);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) ok = false;
    if (!ok) throw std::runtime_error("gravar_bomba_de_pixels('" + caminho + "'): falhou");
}

}  // namespace velmora::sintetico
