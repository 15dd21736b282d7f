#include "pdf/motores_interno.h"

// Engine A: characters of a page, the layout reader that forms words, and its lines.

#include <algorithm>

namespace velmora::pdf_utils {

namespace {

// Engine A's reader: characters whose tops differ by at most this share a line cluster.
constexpr double TOLERANCIA_VERTICAL = 3.0;
// Engine A's reader: a horizontal gap wider than this between two characters splits a word.
constexpr double TOLERANCIA_HORIZONTAL = 5.0;
// Engine A's tops: the baseline less this many font sizes, for every font. It is what MuPDF
// gives Helvetica's ascender (as a float), so text in Helvetica keeps the top MuPDF reports.
// NOTE: each font's own ascender would put three fonts on one baseline 3 points apart.
constexpr float ASCENDENTE = 1.075f;
// A gap wider than this many font sizes ends a word even without a blank glyph: about where
// MuPDF itself puts a blank, so words drawn one by one come apart as a reader sees them.
constexpr double FRACAO_BRANCO = 0.15;

/// Moves a character box's top to where the baseline and the font size put it: MuPDF takes
/// the top from each font's own ascender, so that text of one line in several fonts would
/// have several tops. Remembers the last font, since a page has few.
class topo_uniforme {
public:
    explicit topo_uniforme(fz_context* ctx) : m_ctx(ctx) {}

    /// The top of `ch`, whose box top (smallest y of its quad) is `topo_caixa`.
    double operator()(const fz_stext_char& ch, double topo_caixa) {
        if (ch.font != m_fonte) {
            m_fonte = ch.font;
            const float a = m_fonte ? fz_font_ascender(m_ctx, m_fonte) : 0.0f;
            m_fator = a > 0.0f && std::isfinite(a) ? double(ASCENDENTE) / double(a) : 1.0;
        }
        // The quad's upper edge lies ascender × the vertical scale above the baseline; scaled
        // to the common ascender, the top moves by the difference. Upright text only: a
        // rotated or mirrored glyph keeps its box top.
        const double acima = double(ch.quad.ul.y) - double(ch.origin.y);
        if (m_fator == 1.0 || !(acima < 0.0)) return topo_caixa;
        return topo_caixa + (m_fator - 1.0) * acima;
    }

private:
    fz_context* m_ctx;
    fz_font* m_fonte = nullptr;
    double m_fator = 1.0;
};

bool topo_menor(const caractere& a, const caractere& b) {
    return chave(a.top) < chave(b.top);
}
bool x_menor(const caractere& a, const caractere& b) {
    return chave(a.x0) < chave(b.x0);
}

/// `r.caracteres` in order of top, equal tops keeping their content order: exactly what a
/// stable sort by top gives. A page has few distinct tops (one or two per visual line)
/// against thousands of characters, so the characters are counted into one bucket per top
/// instead of merge-sorted: a pass, and a short binary search per run of equal tops.
void ordenar_por_topo(rascunho_layout& r) {
    std::vector<caractere>& cs = r.caracteres;
    if (std::is_sorted(cs.begin(), cs.end(), topo_menor)) return;
    r.topos.clear();
    for (std::size_t k = 0; k < cs.size(); ++k)
        if (k == 0 || chave(cs[k].top) != chave(cs[k - 1].top)) r.topos.push_back(chave(cs[k].top));
    std::sort(r.topos.begin(), r.topos.end());
    r.topos.erase(std::unique(r.topos.begin(), r.topos.end()), r.topos.end());

    r.grupo.resize(cs.size());
    r.posicao.assign(r.topos.size() + 1, 0);
    std::uint32_t g = 0;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        const double t = chave(cs[k].top);
        if (k == 0 || t != chave(cs[k - 1].top))
            g = static_cast<std::uint32_t>(std::lower_bound(r.topos.begin(), r.topos.end(), t) -
                                           r.topos.begin());
        r.grupo[k] = g;
        ++r.posicao[g + 1];
    }
    for (std::size_t k = 1; k < r.posicao.size(); ++k) r.posicao[k] += r.posicao[k - 1];
    r.ordenados.resize(cs.size());
    for (std::size_t k = 0; k < cs.size(); ++k) r.ordenados[r.posicao[r.grupo[k]]++] = cs[k];
    cs.swap(r.ordenados);
}

/// Whether `cs[k]` repeats an equal character drawn just before it, over it (fake bold):
/// the characters of `cs` from `inicio` are in order of x0.
bool repetido(const std::vector<caractere>& cs, std::size_t inicio, std::size_t k) {
    const caractere& c = cs[k];
    const double limite = std::min(NEGRITO_MAXIMO, NEGRITO_LARGURA * (c.x1 - c.x0));
    for (std::size_t j = k; j > inicio;) {
        const caractere& o = cs[--j];
        if (!(c.x0 - o.x0 <= limite)) return false;
        if (o.c == c.c && std::fabs(o.top - c.top) <= NEGRITO_MAXIMO) return true;
    }
    return false;
}

/// Collects one line's words, joined by one blank each.
class linha_atual {
public:
    void anexar(const std::string& palavra) {
        if (m_palavras++ > 0) m_texto += ' ';
        m_texto += palavra;
    }
    /// Adds the line to `linhas` when it holds a word, and starts an empty one.
    void encerrar(std::vector<std::string>& linhas) {
        // A copy of exactly the line's size: the buffer keeps its capacity for the next
        // line instead of growing anew, step by step, for every line of the document.
        if (m_palavras > 0) linhas.emplace_back(m_texto);
        m_texto.clear();
        m_palavras = 0;
    }

private:
    std::string m_texto;
    std::size_t m_palavras = 0;
};

}  // namespace

/// The page's characters in content order, with their boxes, tops and sizes.
void caracteres_da_pagina(fz_context* ctx, const fz_stext_page& pagina,
                          std::vector<caractere>& saida) {
    saida.clear();
    topo_uniforme topo(ctx);
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const fz_rect r = caixa(ch->quad);
                saida.push_back(
                    {static_cast<char32_t>(ch->c), r.x0, r.x1, topo(*ch, r.y0), ch->size});
            }
    }
}

/// Engine A's reader (see palavras_layout) on `r.caracteres`, which it reorders; the words
/// go to `r.palavras`.
void formar_palavras(rascunho_layout& r) {
    std::vector<caractere>& cs = r.caracteres;
    std::vector<palavra_layout>& saida = r.palavras;
    saida.clear();
    ordenar_por_topo(r);
    palavra_layout atual;
    bool aberta = false;
    double direita = 0.0;  // x1 of the word's last character
    const auto fechar = [&] {
        if (aberta) saida.push_back(std::move(atual));
        atual = {};
        aberta = false;
    };
    for (std::size_t inicio = 0; inicio < cs.size();) {
        // NOTE: clusters chain from one character to the next in order of top, so a line
        // whose texts sit a little lower step by step (smaller sizes on one baseline, jitter)
        // stays one cluster; report lines lie much further apart than the tolerance.
        std::size_t fim = inicio + 1;
        while (fim < cs.size() && cs[fim].top - cs[fim - 1].top <= TOLERANCIA_VERTICAL) ++fim;
        // A line drawn left to right is in order already; the check costs a pass.
        if (!std::is_sorted(cs.begin() + inicio, cs.begin() + fim, x_menor))
            std::stable_sort(cs.begin() + inicio, cs.begin() + fim, x_menor);
        for (std::size_t k = inicio; k < fim; ++k) {
            const caractere& c = cs[k];
            if (repetido(cs, inicio, k)) continue;
            if (e_branco(c.c)) {
                fechar();
                continue;
            }
            if (aberta && (c.x0 - direita > TOLERANCIA_HORIZONTAL ||
                           (c.tamanho > 0.0 && c.x0 - direita > FRACAO_BRANCO * c.tamanho)))
                fechar();
            if (!aberta) {
                atual.top = c.top;
                aberta = true;
            } else {
                atual.top = std::min(atual.top, c.top);
            }
            anexar_caractere(atual.texto, c.c);
            direita = c.x1;
        }
        fechar();
        inicio = fim;
    }
}

void anexar_linhas_layout(const std::vector<palavra_layout>& ps, std::vector<std::string>& linhas) {
    if (ps.empty()) return;
    // The reference stays at the top of the line's first word for the whole line.
    double referencia = ps.front().top;
    linha_atual linha;
    for (const auto& p : ps) {
        if (!(std::fabs(p.top - referencia) <= TOLERANCIA_LINHA)) {
            linha.encerrar(linhas);
            referencia = p.top;
        }
        linha.anexar(p.texto);
    }
    linha.encerrar(linhas);
}

}  // namespace velmora::pdf_utils
