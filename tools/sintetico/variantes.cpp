#include "variantes.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/texto.h"
#include "comum.h"

namespace velmora::sintetico {

namespace {

constexpr descricao_variante VARIANTES[] = {
    {variante::simples, "simples", true},
    {variante::glifo_a_glifo, "glifo_a_glifo", true},
    {variante::kerning_tj, "kerning_tj", true},
    {variante::espacamento, "espacamento", true},
    {variante::escala_horizontal, "escala_horizontal", true},
    {variante::objetos_embaralhados, "objetos_embaralhados", true},
    {variante::de_baixo_para_cima, "de_baixo_para_cima", true},
    {variante::rotacao_90, "rotacao_90", true},
    {variante::rotacao_270, "rotacao_270", true},
    {variante::cropbox_deslocada, "cropbox_deslocada", true},
    {variante::carta, "carta", true},
    {variante::a3, "a3", true},
    {variante::truetype_embutida, "truetype_embutida", true},
    {variante::aes256_sem_senha, "aes256_sem_senha", true},
    {variante::cabecalho_tres_fontes, "cabecalho_tres_fontes", true},
    {variante::valores_mono_7, "valores_mono_7", true},
    {variante::digitos_7_texto_8, "digitos_7_texto_8", true},
    {variante::bases_tremidas, "bases_tremidas", true},
    {variante::deslocamentos_subponto, "deslocamentos_subponto", true},
    {variante::palavra_a_palavra, "palavra_a_palavra", true},
    {variante::palavras_tremidas_1, "palavras_tremidas_1", true},
    {variante::palavras_tremidas_2, "palavras_tremidas_2", true},
    {variante::cabecalho_desalinhado, "cabecalho_desalinhado", true},
    {variante::negrito_falso, "negrito_falso", true},
    {variante::sem_mapeamento, "sem_mapeamento", false},
    {variante::curvas, "curvas", false},
};

// The plain drawing's glyph boxes start 1.075 sizes above the baseline (Helvetica's ascender
// as MuPDF reads it); every variant keeps the plain baseline.
constexpr double ASCENDENTE = 1.075;

// Fonts of the page resources, by the name the content streams use.
enum fonte : int { HELVETICA, HELVETICA_NEGRITO, COURIER, TIMES_NEGRITO, TRUETYPE, SEM_MAPA };
// Indexed by the enum above, as are BASE14 and m_fontes: the order of all of them and N_FONTES
// must change together.
constexpr const char* RECURSOS[] = {"F1", "F2", "F3", "F4", "F5", "F6"};
// nullptr marks the font that is loaded from a file. The last entry is Helvetica again, with the
// same widths but an encoding of its own, set in salvar.
constexpr const char* BASE14[] = {"Helvetica",  "Helvetica-Bold", "Courier",
                                  "Times-Bold", nullptr,          "Helvetica"};
constexpr int N_FONTES = 6;

/// One text object of a variant: a text, its font, size and place, and the text state.
struct desenho {
    // desenhos fills the first five fields by position, so their order matters.
    std::string texto;
    int fonte = HELVETICA;
    double tamanho = 10.0;
    double x = 0.0, base = 0.0;
    double tc = 0.0, tw = 0.0;  // character and word spacing, in points
    double tz = 100.0;          // horizontal scaling, percent
    bool kerning = false;
};

// Takes MuPDF's messages and drops them; errors still reach the fz_catch blocks.
void silenciar(void*, const char*) {}

/// A MuPDF context with the variants' fonts loaded, for their widths.
class fontes {
public:
    fontes() {
        // The context is made by the member's initialiser, before this body runs. A throw here
        // skips the destructor, which has nothing to free yet.
        if (!m_ctx) throw std::runtime_error("gravar_variante: memória insuficiente");
        fz_set_error_callback(m_ctx, silenciar, nullptr);
        fz_set_warning_callback(m_ctx, silenciar, nullptr);
    }
    ~fontes() {
        // Fonts go before the context that allocated them; slots never loaded are null, which
        // fz_drop_font accepts.
        for (fz_font* f : m_fontes) fz_drop_font(m_ctx, f);
        fz_drop_context(m_ctx);
    }
    fontes(const fontes&) = delete;
    fontes& operator=(const fontes&) = delete;

    fz_context* ctx() const { return m_ctx; }

    /// The font `f`, loaded on first use; nullptr when it cannot be.
    fz_font* fonte_de(int f) {
        if (m_fontes[f]) return m_fontes[f];
        fz_font* r = nullptr;
        // fz_try is built on setjmp, so a local changed inside it needs fz_var to have a defined
        // value after a jump.
        fz_var(r);
        // Looked up before fz_try because a jump out of it runs no C++ destructors.
        const std::string arquivo = fonte_truetype();
        fz_try(m_ctx) {
            if (BASE14[f])
                r = fz_new_base14_font(m_ctx, BASE14[f]);
            else if (!arquivo.empty())
                r = fz_new_font_from_file(m_ctx, nullptr, arquivo.c_str(), 0, 0);
        }
        fz_catch(m_ctx) r = nullptr;
        // A failed load stores nullptr again, so the next call tries once more.
        m_fontes[f] = r;
        return r;
    }

    /// The advance of `texto` in font `f` at `tamanho` points.
    double largura(int f, const std::string& texto, double tamanho) {
        fz_font* fonte = fonte_de(f);
        if (!fonte) throw std::runtime_error("gravar_variante: fonte indisponível");
        double w = 0.0;
        for (char32_t c : velmora::texto::para_u32(texto)) {
            // Advances are fractions of the font size, hence the single multiplication at the end.
            // Kerning, spacing and scaling are not included.
            const int g = fz_encode_character(m_ctx, fonte, static_cast<int>(c));
            w += fz_advance_glyph(m_ctx, fonte, g, 0);
        }
        return w * tamanho;
    }

private:
    fz_context* m_ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_font* m_fontes[N_FONTES] = {};
};

std::string numero(double v) {
    char b[64];
    // Fixed notation, since PDF numbers have no exponent form. It always writes a point, so
    // trimming zeros stops there: 100.0000 becomes 100, 12.5000 becomes 12.5, and a tiny negative
    // ends as "-0" and is turned into "0".
    std::snprintf(b, sizeof b, "%.4f", v);
    std::string s = b;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

bool tem_letra(const std::string& t) {
    // Counts every character from U+00C0 on as a letter, which takes in the accented ones;
    // "12.345.678/0001-90" has none.
    for (char32_t c : velmora::texto::para_u32(t))
        if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c >= 0xC0) return true;
    return false;
}

/// "1.234,56", "-12,00": an amount as the reports print it.
bool e_valor(const std::string& t) {
    // The comma must stand third from the end with something before it: "0,50" passes, ",50" does
    // not. The length test also keeps the index from running below zero.
    if (t.size() < 4 || t[t.size() - 3] != ',') return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-';
    });
}

/// The text split at its blanks: each word and its left edge.
std::vector<std::pair<std::string, double>> palavras_de(fontes& f, const desenho& d) {
    std::vector<std::pair<std::string, double>> r;
    double x = d.x;
    std::string atual;
    double inicio = x;
    for (char32_t c : velmora::texto::para_u32(d.texto)) {
        std::string um;
        velmora::texto::anexar(um, c);
        if (c == U' ') {
            if (!atual.empty()) r.emplace_back(std::move(atual), inicio);
            // A moved-from string has no defined content, so it is emptied before the next word.
            // Blanks in a row yield no empty words.
            atual.clear();
        } else {
            if (atual.empty()) inicio = x;
            atual += um;
        }
        // Blanks advance x too, so each word starts where the undivided text would have put it: in
        // "AB CD" at size 10, CD starts about 16.1 points in.
        x += f.largura(d.fonte, um, d.tamanho);
    }
    if (!atual.empty()) r.emplace_back(std::move(atual), inicio);
    return r;
}

/// A "Credor" header's label, tax id and name ("Credor.........:", "12.345.678/0001-90",
/// "ACME SERVICOS LTDA"), each drawn as `d` at its own place; nothing when `d` is no such
/// header.
std::vector<desenho> partes_do_credor(fontes& f, const desenho& d) {
    if (d.texto.rfind("Credor", 0) != 0) return {};
    const auto pal = palavras_de(f, d);
    if (pal.size() < 3) return {};
    std::string nome;
    for (std::size_t i = 2; i < pal.size(); ++i) nome += (i > 2 ? " " : "") + pal[i].first;
    const std::pair<std::string, double> partes[] = {pal[0], pal[1], {nome, pal[2].second}};
    std::vector<desenho> r;
    for (const auto& [t, x] : partes) {
        desenho q = d;
        q.texto = t;
        q.x = x;
        r.push_back(std::move(q));
    }
    return r;
}

/// Keeps a text within the extent the plain drawing gives it: a font wider than Helvetica is
/// scaled down horizontally, so that no column runs into the next.
void caber(fontes& f, desenho& d, double largura_simples) {
    // A text 125 points wide with room for 100 gets a scaling of 80 percent; one that fits is left
    // alone. The test on w keeps an empty text from dividing by zero.
    const double w = f.largura(d.fonte, d.texto, d.tamanho);
    if (w > largura_simples && w > 0.0) d.tz = 100.0 * largura_simples / w;
}

// Where a header's parts sit off the plain baseline (points, down), label, tax id and name,
// header after header: each part above, below or level with the others, never more than 3
// apart.
constexpr double DESALINHAMENTOS[][3] = {
    {0.0, 3.0, 1.5}, {3.0, 0.0, 1.5}, {1.5, 0.0, 3.0}, {0.0, 1.5, 3.0},
    {3.0, 1.5, 0.0}, {0.0, 3.0, 0.0}, {3.0, 0.0, 3.0}, {-1.5, 1.5, 0.0},
};
enum parte_cabecalho { ROTULO, ID, NOME };

/// The tops of a page's supplier header lines, "Cod: 4711 EMPRESA X LTDA CNPJ/CPF ...",
/// whose texts (code, name, label, tax id) are drawn apart.
std::vector<double> tops_de_cabecalhos(const pagina& p) {
    std::vector<double> r;
    for (const texto& t : p.textos)
        if (t.conteudo.rfind("Cod: ", 0) == 0) r.push_back(t.top);
    return r;
}

/// The text objects of one page as variant `v` draws them. `tremor` gives the jitter of
/// the variants whose jitter runs on from page to page.
std::vector<desenho> desenhos(fontes& f, const pagina& p, variante v, sorteio& tremor) {
    std::vector<desenho> r;
    sorteio s(20210);
    int k = 0;
    const std::vector<double> cabecalhos =
        v == variante::cabecalho_desalinhado ? tops_de_cabecalhos(p) : std::vector<double>{};
    std::size_t n_cabecalho = 0;  // "Credor" headers drawn so far, for their offsets
    for (const texto& t : p.textos) {
        desenho d{t.conteudo, HELVETICA, t.tamanho, t.x, t.top + ASCENDENTE * t.tamanho};
        const double largura = f.largura(HELVETICA, t.conteudo, t.tamanho);
        ++k;
        switch (v) {
            case variante::glifo_a_glifo: {
                double x = d.x;
                for (char32_t c : velmora::texto::para_u32(t.conteudo)) {
                    desenho g = d;
                    g.texto.clear();
                    velmora::texto::anexar(g.texto, c);
                    g.x = x;
                    x += f.largura(HELVETICA, g.texto, d.tamanho);
                    r.push_back(std::move(g));
                }
                continue;
            }
            case variante::kerning_tj:
                d.kerning = true;
                break;
            case variante::espacamento:
                d.tc = 0.12;
                d.tw = 1.0;
                break;
            case variante::escala_horizontal:
                d.tz = 90.0;
                break;
            case variante::truetype_embutida:
                d.fonte = TRUETYPE;
                d.tz = 100.0 * largura / std::max(1e-9, f.largura(TRUETYPE, t.conteudo, t.tamanho));
                break;
            case variante::cabecalho_tres_fontes:
                // "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA": the label, the
                // tax id and the name each in a font and size of its own, on one baseline.
                if (auto partes = partes_do_credor(f, d); !partes.empty()) {
                    const int fontes_[] = {HELVETICA, COURIER, TIMES_NEGRITO};
                    const double tamanhos[] = {t.tamanho * 0.8, t.tamanho * 0.9, t.tamanho};
                    for (std::size_t i = 0; i < partes.size(); ++i) {
                        desenho& q = partes[i];
                        q.fonte = fontes_[i];
                        q.tamanho = tamanhos[i];
                        const std::string plano = q.texto;
                        caber(f, q, f.largura(HELVETICA, plano, t.tamanho));
                        r.push_back(std::move(q));
                    }
                    continue;
                }
                break;
            case variante::valores_mono_7:
                if (e_valor(t.conteudo)) {
                    d.fonte = COURIER;
                    d.tamanho = 7.0;
                } else {
                    d.fonte = HELVETICA_NEGRITO;
                    d.tamanho = 9.0;
                    caber(f, d, largura);
                }
                break;
            case variante::digitos_7_texto_8:
                if (!tem_letra(t.conteudo)) d.tamanho = t.tamanho * 7.0 / 8.0;
                break;
            case variante::bases_tremidas:
            case variante::palavra_a_palavra:
                for (auto& [palavra, x] : palavras_de(f, d)) {
                    desenho q = d;
                    q.texto = palavra;
                    q.x = x;
                    // Tops a little past a half point, as a producer's page flip leaves
                    // them: the jitter makes them round to two whole numbers.
                    if (v == variante::bases_tremidas)
                        q.base += 0.5 + static_cast<double>(s.entre(-45, 45)) / 100.0;
                    r.push_back(std::move(q));
                }
                continue;
            case variante::palavras_tremidas_1:
            case variante::palavras_tremidas_2:
                // A scan's searchable layer: each word where OCR found it, its baseline up to
                // a point above or below the printed one.
                for (auto& [palavra, x] : palavras_de(f, d)) {
                    desenho q = d;
                    q.texto = palavra;
                    q.x = x;
                    q.base += static_cast<double>(tremor.entre(-100, 100)) / 100.0;
                    r.push_back(std::move(q));
                }
                continue;
            case variante::cabecalho_desalinhado: {
                // "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA": one text whose
                // label, tax id and name are drawn apart, each on a baseline of its own.
                if (auto partes = partes_do_credor(f, d); !partes.empty()) {
                    const auto& o = DESALINHAMENTOS[n_cabecalho++ % std::size(DESALINHAMENTOS)];
                    for (std::size_t i = 0; i < partes.size(); ++i) {
                        partes[i].base += o[i];
                        r.push_back(std::move(partes[i]));
                    }
                    continue;
                }
                // "Cod: 4711 | EMPRESA X LTDA | CNPJ/CPF | 12.345.678/0001-90", texts of their
                // own: the code and the label take the label's offset.
                const auto it = std::find(cabecalhos.begin(), cabecalhos.end(), t.top);
                if (it != cabecalhos.end()) {
                    const auto n = static_cast<std::size_t>(it - cabecalhos.begin());
                    const auto& o = DESALINHAMENTOS[n % std::size(DESALINHAMENTOS)];
                    const bool rotulo =
                        t.conteudo.rfind("Cod: ", 0) == 0 || t.conteudo == "CNPJ/CPF";
                    d.base += o[rotulo ? ROTULO : tem_letra(t.conteudo) ? NOME : ID];
                }
                break;
            }
            case variante::deslocamentos_subponto: {
                constexpr double DESLOCAMENTOS[] = {0.2, 0.45, 0.7, 0.55, 0.3, 0.8};
                d.base += DESLOCAMENTOS[k % std::size(DESLOCAMENTOS)];
                break;
            }
            case variante::negrito_falso: {
                r.push_back(d);
                d.x += 0.3;
                break;
            }
            case variante::sem_mapeamento:
                d.fonte = SEM_MAPA;
                break;
            default:
                break;
        }
        r.push_back(std::move(d));
    }
    if (v == variante::objetos_embaralhados) {
        for (std::size_t i = r.size(); i > 1; --i)
            std::swap(r[i - 1],
                      r[static_cast<std::size_t>(s.entre(0, static_cast<long long>(i) - 1))]);
    } else if (v == variante::de_baixo_para_cima) {
        std::stable_sort(r.begin(), r.end(),
                         [](const desenho& a, const desenho& b) { return a.base > b.base; });
    }
    return r;
}

/// `utf8` shown by TJ with kerning between glyph pairs that cancels out over each pair, so
/// that the glyphs move by a fraction of a point and the text ends where Tj would end it.
std::string mostrar_com_kerning(const std::string& utf8) {
    std::string r = "[";
    std::string trecho;
    int n = 0;
    for (char32_t c : velmora::texto::para_u32(utf8)) {
        velmora::texto::anexar(trecho, c);
        // TJ subtracts its numbers in thousandths of the size: "ABCD" gives AB, 40, CD, -40, so at
        // size 10 CD moves 0.4 points left and the text still ends at its usual place.
        if (++n % 2 == 0) {
            r += literal_winansi(trecho) + (n % 4 == 2 ? " 40 " : " -40 ");
            trecho.clear();
        }
    }
    // With an odd number of characters the last one is still waiting here.
    if (!trecho.empty()) r += literal_winansi(trecho);
    return r + "] TJ";
}

std::string conteudo_texto(fontes& f, const desenho& d, variante v) {
    std::string c;
    if (v == variante::curvas) {
        // Each glyph an outline: a filled box where it would be.
        double x = d.x;
        for (char32_t ch : velmora::texto::para_u32(d.texto)) {
            std::string um;
            velmora::texto::anexar(um, ch);
            const double w = f.largura(HELVETICA, um, d.tamanho);
            // Blanks only advance x. At size 10 a glyph 5.56 wide becomes a box 4.45 wide and 7
            // high that stands on the baseline; no text operator is written, so the page holds no
            // characters.
            if (ch != U' ')
                c += numero(x + 0.1 * w) + " " + numero(d.base - 0.7 * d.tamanho) + " " +
                     numero(0.8 * w) + " " + numero(0.7 * d.tamanho) + " re f\n";
            x += w;
        }
        return c;
    }
    // The font is set at size 1 and the real size goes into the text matrix, which also multiplies
    // the spacings; they are divided by the size for that reason, 0.12 points at size 10 being
    // written as 0.012.
    c += "BT /" + std::string(RECURSOS[d.fonte]) + " 1 Tf ";
    if (d.tc != 0.0) c += numero(d.tc / d.tamanho) + " Tc ";
    if (d.tw != 0.0) c += numero(d.tw / d.tamanho) + " Tw ";
    if (d.tz != 100.0) c += numero(d.tz) + " Tz ";
    // The negative vertical scale undoes the flip in the page's matrix; without it the glyphs
    // would stand on their heads.
    c += numero(d.tamanho) + " 0 0 -" + numero(d.tamanho) + " " + numero(d.x) + " " +
         numero(d.base) + " Tm ";
    c += d.kerning ? mostrar_com_kerning(d.texto) : literal_winansi(d.texto) + " Tj";
    return c + " ET\n";
}

/// The page's box, rotation and the matrix from the page's visible coordinates (origin top
/// left, y down) to the PDF's user space.
struct geometria {
    fz_rect midia;
    std::optional<fz_rect> corte;
    int rotacao = 0;
    std::string cm;
};

geometria geometria_de(const pagina& p, variante v) {
    double w = p.largura, h = p.altura;
    // Only the sheet changes: the texts keep their size and their distance from the top left
    // corner.
    if (v == variante::carta) w = 612.0, h = 792.0;
    if (v == variante::a3) w = 842.0, h = 1191.0;
    const auto F = [](double a) { return static_cast<float>(a); };
    switch (v) {
        // The matrix swaps the coordinates: a text at 40 across and 98 down is stored at x 98, y
        // 40, on a sheet whose width is the visible height.
        case variante::rotacao_90:
            // Shown turned clockwise: the stored page's left edge is the visible top.
            return {fz_make_rect(0, 0, F(h), F(w)), std::nullopt, 90, "0 1 1 0 0 0 cm\n"};
        case variante::rotacao_270:
            // On a page of 595 by 842, a text at 40 across and 98 down is stored at x 842 - 98 =
            // 744, y 595 - 40 = 555.
            return {fz_make_rect(0, 0, F(h), F(w)), std::nullopt, 270,
                    "0 -1 -1 0 " + numero(h) + " " + numero(w) + " cm\n"};
        case variante::cropbox_deslocada:
            // The sheet is 120 wider and 150 higher than the visible box, which starts at 70, 40.
            // The matrix shifts the drawing by the same amounts, so the visible top is at y 40 +
            // h.
            return {fz_make_rect(0, 0, F(w + 120), F(h + 150)),
                    fz_make_rect(70, 40, F(70 + w), F(40 + h)), 0,
                    "1 0 0 -1 70 " + numero(40 + h) + " cm\n"};
        default:
            return {fz_make_rect(0, 0, F(w), F(h)), std::nullopt, 0,
                    "1 0 0 -1 0 " + numero(h) + " cm\n"};
    }
}

/// Builds and saves the document; MuPDF's message on failure, nullptr on success. Plain C:
/// no C++ exception may cross the fz_try.
const char* salvar(fontes& f, const char* caminho, const std::vector<std::string>& conteudos,
                   const std::vector<geometria>& geos, const pdf_write_options* opcoes) {
    fz_context* ctx = f.ctx();
    pdf_document* doc = nullptr;
    pdf_obj* recursos = nullptr;
    pdf_obj* pag = nullptr;
    fz_buffer* buf = nullptr;
    // These four start as null and are marked for fz_try, so that fz_always can drop whatever
    // exists when an error jumps out.
    fz_var(doc);
    fz_var(recursos);
    fz_var(pag);
    fz_var(buf);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        recursos = pdf_new_dict(ctx, doc, 1);
        pdf_obj* dic_fontes = pdf_dict_put_dict(ctx, recursos, PDF_NAME(Font), N_FONTES);
        for (int i = 0; i < N_FONTES; ++i) {
            if (i == TRUETYPE) {
                // Without a font file the resource is simply left out; gravar_variante has already
                // refused the one variant that draws with it.
                fz_font* tt = f.fonte_de(TRUETYPE);
                if (tt)
                    pdf_dict_puts_drop(
                        ctx, dic_fontes, RECURSOS[i],
                        pdf_add_simple_font(ctx, doc, tt, PDF_SIMPLE_ENCODING_LATIN));
                continue;
            }
            pdf_obj* fonte = pdf_new_dict(ctx, doc, 4);
            pdf_dict_put(ctx, fonte, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, fonte, PDF_NAME(Subtype), PDF_NAME(Type1));
            pdf_dict_put_name(ctx, fonte, PDF_NAME(BaseFont), BASE14[i]);
            if (i == SEM_MAPA) {
                // The accented letters get glyph names that map to no character, as fonts
                // exported without a text mapping do.
                pdf_obj* enc = pdf_dict_put_dict(ctx, fonte, PDF_NAME(Encoding), 2);
                pdf_dict_put(ctx, enc, PDF_NAME(BaseEncoding), PDF_NAME(WinAnsiEncoding));
                pdf_obj* dif = pdf_dict_put_array(ctx, enc, PDF_NAME(Differences), 2);
                // The number sets the code of the first name and the others follow, so codes 192
                // to 255 become g192 to g255. Codes below keep WinAnsi, so digits and unaccented
                // letters still map to characters.
                pdf_array_push_int(ctx, dif, 0xC0);
                for (int b = 0xC0; b <= 0xFF; ++b) {
                    char nome[16];
                    std::snprintf(nome, sizeof nome, "g%03d", b);
                    pdf_array_push_name(ctx, dif, nome);
                }
            } else {
                pdf_dict_put(ctx, fonte, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
            }
            // The dictionary takes over the reference to the added object, and the next line drops
            // the local one.
            pdf_dict_puts_drop(ctx, dic_fontes, RECURSOS[i], pdf_add_object(ctx, doc, fonte));
            pdf_drop_obj(ctx, fonte);
        }
        for (std::size_t i = 0; i < conteudos.size(); ++i) {
            buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(conteudos[i].data()),
                conteudos[i].size());
            pag = pdf_add_page(ctx, doc, geos[i].midia, geos[i].rotacao, recursos, buf);
            if (geos[i].corte) pdf_dict_put_rect(ctx, pag, PDF_NAME(CropBox), *geos[i].corte);
            // A negative position appends, which keeps the pages in the order given.
            pdf_insert_page(ctx, doc, -1, pag);
            pdf_drop_obj(ctx, pag);
            // Set to null after the drop, like buf below, or fz_always would drop it a second
            // time.
            pag = nullptr;
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        pdf_save_document(ctx, doc, caminho, opcoes);
    }
    fz_always(ctx) {
        // Runs on success and failure alike. The document goes last because the objects above
        // belong to it.
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, pag);
        pdf_drop_obj(ctx, recursos);
        pdf_drop_document(ctx, doc);
    }
    // The message lives in the context, so the caller must copy it before f is destroyed.
    fz_catch(ctx) return fz_caught_message(ctx);
    return nullptr;
}

}  // namespace

std::span<const descricao_variante> variantes() {
    return VARIANTES;
}

std::string fonte_truetype() {
    // Takes the first path that exists; an empty result tells the callers there is no such font.
    for (const char* c :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"})
        if (std::filesystem::exists(c)) return c;
    return {};
}

void gravar_variante(const std::string& caminho, const std::vector<pagina>& paginas, variante v) {
    if (v == variante::simples) return gravar_pdf(caminho, paginas);
    fontes f;
    if (v == variante::truetype_embutida && !f.fonte_de(TRUETYPE))
        throw std::runtime_error("gravar_variante('" + caminho + "'): sem fonte TrueType");
    std::vector<std::string> conteudos;
    std::vector<geometria> geos;
    sorteio tremor(v == variante::palavras_tremidas_2 ? 2 : 1);
    for (const pagina& p : paginas) {
        geometria g = geometria_de(p, v);
        std::string c = "q\n" + g.cm;
        if (!p.retangulos.empty()) {
            c += "0.5 w\n";
            for (const auto& r : p.retangulos)
                c += numero(r.x) + " " + numero(r.top) + " " + numero(r.largura) + " " +
                     numero(r.altura) + " re S\n";
        }
        for (const desenho& d : desenhos(f, p, v, tremor)) c += conteudo_texto(f, d, v);
        conteudos.push_back(c + "Q\n");
        geos.push_back(std::move(g));
    }
    pdf_write_options opcoes = pdf_default_write_options;
    opcoes.do_compress = 0;
    opcoes.dont_regenerate_id = 1;
    if (v == variante::aes256_sem_senha) {
        opcoes.do_encrypt = PDF_ENCRYPT_AES_256;
        opcoes.permissions = -1;
        opcoes.upwd_utf8[0] = '\0';
        std::strcpy(opcoes.opwd_utf8, "dono");
    }
    if (const char* m = salvar(f, caminho.c_str(), conteudos, geos, &opcoes))
        throw std::runtime_error("gravar_variante('" + caminho + "'): " + m);
}

}  // namespace velmora::sintetico
