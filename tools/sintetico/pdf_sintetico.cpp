#include "pdf_sintetico.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "base/texto.h"

namespace velmora::sintetico {

namespace {

// The code points that Windows-1252 adds in 0x80–0x9F, where Latin-1 has control codes.
struct sinal_1252 {
    char32_t unicode;
    unsigned char byte;
};
constexpr sinal_1252 SINAIS_1252[] = {
    {U'\u20AC', 0x80}, {U'\u201A', 0x82}, {U'\u0192', 0x83}, {U'\u201E', 0x84}, {U'\u2026', 0x85},
    {U'\u2020', 0x86}, {U'\u2021', 0x87}, {U'\u02C6', 0x88}, {U'\u2030', 0x89}, {U'\u0160', 0x8A},
    {U'\u2039', 0x8B}, {U'\u0152', 0x8C}, {U'\u017D', 0x8E}, {U'\u2018', 0x91}, {U'\u2019', 0x92},
    {U'\u201C', 0x93}, {U'\u201D', 0x94}, {U'\u2022', 0x95}, {U'\u2013', 0x96}, {U'\u2014', 0x97},
    {U'\u02DC', 0x98}, {U'\u2122', 0x99}, {U'\u0161', 0x9A}, {U'\u203A', 0x9B}, {U'\u0153', 0x9C},
    {U'\u017E', 0x9E}, {U'\u0178', 0x9F},
};

// Reals are written with at most this many decimals: MuPDF reads such a text as the float
// nearest to it, while longer fractions are read less exactly.
constexpr int CASAS_PDF = 6;
// How far (in millionths) the writer moves a text's vertical scale to report its top exactly.
constexpr int PASSOS_ESCALA = 64;

[[noreturn]] void falhar(const std::string& caminho, const std::string& porque) {
    throw std::runtime_error("gravar_pdf('" + caminho + "'): " + porque);
}

void silenciar(void*, const char*) {}

/// `utf8` as the bytes of a PDF literal string in WinAnsiEncoding, parentheses included.
std::string literal_1252(const std::string& caminho, const std::string& utf8) {
    std::string r = "(";
    for (char32_t c : velmora::texto::para_u32(utf8)) {
        unsigned byte = 0;
        if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<unsigned>(c);
        } else {
            for (const auto& s : SINAIS_1252)
                if (s.unicode == c) byte = s.byte;
            if (byte == 0) falhar(caminho, "texto fora do Windows-1252: \"" + utf8 + "\"");
        }
        if (byte == '(' || byte == ')' || byte == '\\') {
            r += '\\';
            r += static_cast<char>(byte);
        } else if (byte < 0x80) {
            r += static_cast<char>(byte);
        } else {
            // Octal escapes keep the content stream plain ASCII and readable in a diff.
            char oct[5] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7)), 0};
            r += oct;
        }
    }
    r += ')';
    return r;
}

/// Millionths as a decimal text without trailing zeros ("110.75", "-3", "0.000001").
std::string milionesimos(long long n) {
    std::string r = n < 0 ? "-" : "";
    const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
    r += std::to_string(a / 1000000);
    std::string frac = std::to_string(a % 1000000);
    frac.insert(0, CASAS_PDF - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) r += "." + frac;
    return r;
}

/// The float that a PDF reader takes from a short decimal text: the nearest one.
float lido(const std::string& s) {
    float v = 0.0F;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

/// A decimal text of at most six decimals (millionths) for which MuPDF reads the value
/// nearest to `ideal` back; exact when one of them gives float(ideal).
std::string coordenada(double ideal) {
    const float alvo = static_cast<float>(ideal);
    const long long centro = std::llround(ideal * 1e6);
    std::string melhor = milionesimos(centro);
    double menor = std::fabs(double(lido(melhor)) - double(alvo));
    for (long long n : {centro - 1, centro + 1, centro - 2, centro + 2}) {
        std::string s = milionesimos(n);
        const double e = std::fabs(double(lido(s)) - double(alvo));
        if (e < menor) menor = e, melhor = std::move(s);
    }
    return melhor;
}

/// The vertical scale and the baseline of a text matrix.
struct vertical {
    std::string escala;
    std::string base;
};

/// The text matrix's vertical scale and baseline (measured down from the page top) for which
/// MuPDF reports `top` as the top of the glyphs.
// NOTE: MuPDF puts a glyph box's top at baseline − ascender × vertical scale, in float
// arithmetic (Helvetica's ascender is 1.075, which no float holds exactly). The writer solves
// that subtraction the same way, so that float(top) comes back exactly, not within a rounding
// error: tests compare tops at the 3-point tolerance boundary. A baseline in a coarser binade
// than the top (top 127.9 at size 10, top 5 at size 12) may miss float(top) by a unit in the
// last place; the vertical scale then moves by millionths until the subtraction lands on it.
// A top with more significant bits than the baseline can hold (0.3 at size 10) is reported
// as the nearest value that the baseline reaches.
vertical posicionar(double top, double tamanho, float ascendente) {
    const float alvo = static_cast<float>(top);
    const long long escala0 = std::llround(tamanho * 1e6);
    vertical melhor;
    double menor = std::numeric_limits<double>::infinity();
    for (int passo = 0; passo <= PASSOS_ESCALA; ++passo)
        for (long long escala : {escala0 + passo, escala0 - passo}) {
            std::string e = milionesimos(escala);
            const float deslocamento = ascendente * lido(e);
            const long long base0 = std::llround((double(alvo) + double(deslocamento)) * 1e6);
            for (long long base : {base0, base0 - 1, base0 + 1, base0 - 2, base0 + 2}) {
                std::string b = milionesimos(base);
                const float obtido = lido(b) - deslocamento;
                const double erro = std::fabs(double(obtido) - double(alvo));
                if (erro < menor) {
                    menor = erro;
                    melhor = {e, std::move(b)};
                    if (erro == 0.0) return melhor;
                }
            }
            if (passo == 0) break;
        }
    return melhor;
}

/// The content stream of one page. Its coordinates run from the page's top-left corner
/// downward: the first `cm` flips the page, and each text matrix flips the glyphs back.
std::string conteudo_pagina(const std::string& caminho, const pagina& p, float ascendente) {
    std::string c = "1 0 0 -1 0 " + coordenada(p.altura) + " cm\n";
    if (!p.retangulos.empty()) {
        c += "0.5 w\n";
        for (const auto& r : p.retangulos)
            c += coordenada(r.x) + " " + coordenada(r.top) + " " + coordenada(r.largura) + " " +
                 coordenada(r.altura) + " re S\n";
    }
    for (const auto& t : p.textos) {
        if (!(t.tamanho > 0.0) || !std::isfinite(t.x) || !std::isfinite(t.top))
            falhar(caminho, "posição ou tamanho inválido para \"" + t.conteudo + "\"");
        // The size goes into the text matrix (font size 1), where the vertical scale can
        // differ from the horizontal one.
        const vertical v = posicionar(t.top, t.tamanho, ascendente);
        c += "BT /F1 1 Tf " + coordenada(t.tamanho) + " 0 0 -" + v.escala + " " + coordenada(t.x) +
             " " + v.base + " Tm " + literal_1252(caminho, t.conteudo) + " Tj ET\n";
    }
    return c;
}

/// Owns a MuPDF context whose messages go nowhere.
struct contexto {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    contexto() {
        if (!ctx) throw std::runtime_error("gravar_pdf: memória insuficiente para o MuPDF");
        fz_set_error_callback(ctx, silenciar, nullptr);
        fz_set_warning_callback(ctx, silenciar, nullptr);
    }
    ~contexto() { fz_drop_context(ctx); }
    contexto(const contexto&) = delete;
    contexto& operator=(const contexto&) = delete;
};

/// Helvetica's ascender as MuPDF's text extraction uses it; nullopt-like NaN on failure.
float ascendente_helvetica(fz_context* ctx) {
    float a = NAN;
    fz_font* fonte = nullptr;
    fz_var(a);
    fz_var(fonte);
    fz_try(ctx) {
        fonte = fz_new_base14_font(ctx, "Helvetica");
        a = fz_font_ascender(ctx, fonte);
    }
    fz_always(ctx) fz_drop_font(ctx, fonte);
    fz_catch(ctx) return NAN;
    return a;
}

/// Builds and saves the document. Plain C from here on: no C++ exception may cross the
/// fz_try below, and its longjmp must not skip a destructor. Returns MuPDF's message on
/// failure, nullptr on success.
const char* salvar(fz_context* ctx, const char* caminho, const std::vector<std::string>& conteudos,
                   const std::vector<pagina>& paginas, const pdf_write_options* opcoes) {
    pdf_document* doc = nullptr;
    pdf_obj* fonte = nullptr;
    pdf_obj* recursos = nullptr;
    pdf_obj* pag = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(doc);
    fz_var(fonte);
    fz_var(recursos);
    fz_var(pag);
    fz_var(buf);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        // Base-14 Helvetica, not embedded: every reader substitutes its own copy.
        fonte = pdf_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, fonte, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, fonte, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, fonte, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(ctx, fonte, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        recursos = pdf_new_dict(ctx, doc, 1);
        pdf_obj* fontes = pdf_dict_put_dict(ctx, recursos, PDF_NAME(Font), 1);
        pdf_dict_puts_drop(ctx, fontes, "F1", pdf_add_object(ctx, doc, fonte));
        for (std::size_t i = 0; i < paginas.size(); ++i) {
            buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(conteudos[i].data()),
                conteudos[i].size());
            const fz_rect caixa = fz_make_rect(0, 0, static_cast<float>(paginas[i].largura),
                                               static_cast<float>(paginas[i].altura));
            pag = pdf_add_page(ctx, doc, caixa, 0, recursos, buf);
            pdf_insert_page(ctx, doc, -1, pag);
            pdf_drop_obj(ctx, pag);
            pag = nullptr;
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        pdf_save_document(ctx, doc, caminho, opcoes);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, pag);
        pdf_drop_obj(ctx, recursos);
        pdf_drop_obj(ctx, fonte);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) return fz_caught_message(ctx);
    return nullptr;
}

}  // namespace

std::string literal_winansi(const std::string& utf8) {
    return literal_1252("literal_winansi", utf8);
}

void gravar_pdf(const std::string& caminho, const std::vector<pagina>& paginas,
                const std::string& senha) {
    contexto c;
    const float ascendente = ascendente_helvetica(c.ctx);
    if (std::isnan(ascendente)) falhar(caminho, "a fonte Helvetica do MuPDF não carregou");

    std::vector<std::string> conteudos;
    conteudos.reserve(paginas.size());
    for (const auto& p : paginas) conteudos.push_back(conteudo_pagina(caminho, p, ascendente));

    pdf_write_options opcoes = pdf_default_write_options;
    // Uncompressed, so that a failing test's PDF can be read in a text editor; with a fixed
    // ID, so that the same pages give the same bytes.
    opcoes.do_compress = 0;
    opcoes.dont_regenerate_id = 1;
    if (!senha.empty()) {
        if (senha.size() >= sizeof opcoes.upwd_utf8) falhar(caminho, "senha longa demais");
        opcoes.do_encrypt = PDF_ENCRYPT_AES_256;
        opcoes.permissions = -1;
        std::memcpy(opcoes.upwd_utf8, senha.c_str(), senha.size() + 1);
        std::memcpy(opcoes.opwd_utf8, senha.c_str(), senha.size() + 1);
    }
    if (const char* m = salvar(c.ctx, caminho.c_str(), conteudos, paginas, &opcoes))
        falhar(caminho, m);
}

}  // namespace velmora::sintetico
