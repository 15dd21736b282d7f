#include "pdf/motores_interno.h"

// Engine B: MuPDF's words of a page, their visual lines and the engine's lines.

#include <algorithm>

namespace velmora::pdf_utils {

namespace {

// Engine B's visual lines: words whose baselines lie within this many font sizes (of the
// smaller word) share a line, and so do words whose boxes overlap by more than this share
// of the shorter one.
constexpr double FRACAO_BASE = 0.25;
constexpr double FRACAO_SOBREPOSICAO = 0.5;

/// Whether `ch` repeats the character drawn just before it in the same MuPDF line, over it
/// (fake bold); `anterior` is the last character kept, or nullptr.
bool repete_anterior(const fz_stext_char* anterior, const fz_stext_char& ch, const fz_rect& r) {
    if (!anterior || anterior->c != ch.c) return false;
    const double limite = std::min(NEGRITO_MAXIMO, NEGRITO_LARGURA * (double(r.x1) - r.x0));
    return std::fabs(double(ch.origin.x) - anterior->origin.x) <= limite &&
           std::fabs(double(ch.origin.y) - anterior->origin.y) <= NEGRITO_MAXIMO;
}

/// `v` rounded to a whole number, an exact half going to the even neighbour, whatever the
/// floating-point rounding mode.
double inteiro_par(double v) {
    const double piso = std::floor(v);
    const double resto = v - piso;  // exact
    if (resto < 0.5) return piso;
    if (resto > 0.5) return piso + 1.0;
    return std::fmod(piso, 2.0) == 0.0 ? piso : piso + 1.0;
}

using palavra_b = rascunho_mupdf::palavra;

bool mesma_base(const palavra_b& a, const palavra_b& b) {
    const double t = std::min(a.tamanho, b.tamanho);
    return t > 0.0 && std::fabs(a.base - b.base) <= FRACAO_BASE * t;
}

bool mesma_linha_visual(const palavra_b& a, const palavra_b& b) {
    if (mesma_base(a, b)) return true;
    const double menor = std::min(a.y1 - a.y0, b.y1 - b.y0);
    const double comum = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return menor > 0.0 && comum > FRACAO_SOBREPOSICAO * menor;
}

/// Engine B's order of `r.palavras` into `r.chaves` (see montar_linhas_mupdf).
void ordenar_mupdf(rascunho_mupdf& r) {
    std::vector<rascunho_mupdf::chave_b>& ks = r.chaves;
    ks.clear();
    for (std::size_t k = 0; k < r.palavras.size(); ++k)
        ks.push_back({chave(r.palavras[k].y0), chave(r.palavras[k].x0), k});
    // Top to bottom; the index as the last key makes the unstable sort deterministic.
    const auto por_y = [](const auto& a, const auto& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.i < b.i;
    };
    if (!std::is_sorted(ks.begin(), ks.end(), por_y)) std::sort(ks.begin(), ks.end(), por_y);
    const auto por_x = [](const auto& a, const auto& b) {
        if (a.x != b.x) return a.x < b.x;
        return a.i < b.i;
    };
    // Visual lines are runs of this order, each word on the line of the one before it. A
    // line's rank is its highest word's top rounded, so that lines of one rank (on a page
    // where each line's words share one rounded top, the words of that top) are ordered
    // together by x0: exactly the plain sort by (rounded top, x0) there.
    std::size_t inicio = 0;
    double rank = 0.0;
    for (std::size_t k = 0; k <= ks.size(); ++k) {
        const bool continua = k > 0 && k < ks.size() &&
                              mesma_linha_visual(r.palavras[ks[k - 1].i], r.palavras[ks[k].i]);
        if (continua) continue;
        const double novo = k < ks.size() ? chave(inteiro_par(r.palavras[ks[k].i].y0)) : 0.0;
        if (k == ks.size() || (k > 0 && novo != rank)) {
            if (!std::is_sorted(ks.begin() + inicio, ks.begin() + k, por_x))
                std::sort(ks.begin() + inicio, ks.begin() + k, por_x);
            inicio = k;
        }
        rank = novo;
    }
}

/// MuPDF's words of the page as palavras_da_pagina splits them, keeping only what the line
/// assembly uses: the left, top and bottom edges (each the same extreme as there), the
/// baseline and size of the first character, and the text.
void palavras_compactas(const fz_stext_page& pagina, rascunho_mupdf& r) {
    r.texto.clear();
    r.palavras.clear();
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            rascunho_mupdf::palavra atual{};
            bool aberta = false;
            const fz_stext_char* anterior = nullptr;
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const auto c = static_cast<char32_t>(ch->c);
                const fz_rect q = caixa(ch->quad);
                if (repete_anterior(anterior, *ch, q)) continue;
                anterior = ch;
                if (e_branco(c)) {
                    if (aberta) {
                        atual.fim = r.texto.size();
                        r.palavras.push_back(atual);
                    }
                    aberta = false;
                    continue;
                }
                if (!aberta) {
                    atual = {q.x0, q.y0, q.y1, ch->origin.y, ch->size, r.texto.size(), 0};
                    aberta = true;
                } else {
                    atual.x0 = std::min<double>(atual.x0, q.x0);
                    atual.y0 = std::min<double>(atual.y0, q.y0);
                    atual.y1 = std::max<double>(atual.y1, q.y1);
                }
                anexar_caractere(r.texto, c);
            }
            if (aberta) {
                atual.fim = r.texto.size();
                r.palavras.push_back(atual);
            }
        }
    }
}

}  // namespace

/// MuPDF's words of the page in its order: each line's characters split at blanks, a word's
/// box the union of its characters' boxes, its baseline and size those of its first one.
/// NOTE: the plain form, for the dump and palavras_pdf_mupdf; engine B reads pages through
/// palavras_compactas, which must split exactly alike (the tests compare the two).
void palavras_da_pagina(const fz_stext_page& pagina, std::vector<palavra_mupdf>& saida) {
    saida.clear();
    for (const fz_stext_block* b = pagina.first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            palavra_mupdf atual;
            bool aberta = false;
            const fz_stext_char* anterior = nullptr;
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const auto c = static_cast<char32_t>(ch->c);
                const fz_rect r = fz_rect_from_quad(ch->quad);
                if (repete_anterior(anterior, *ch, r)) continue;
                anterior = ch;
                if (texto::e_espaco(c)) {
                    if (aberta) saida.push_back(std::move(atual));
                    atual = {};
                    aberta = false;
                    continue;
                }
                if (!aberta) {
                    atual.x0 = r.x0, atual.y0 = r.y0, atual.x1 = r.x1, atual.y1 = r.y1;
                    atual.base = ch->origin.y, atual.tamanho = ch->size;
                    aberta = true;
                } else {
                    atual.x0 = std::min<double>(atual.x0, r.x0);
                    atual.y0 = std::min<double>(atual.y0, r.y0);
                    atual.x1 = std::max<double>(atual.x1, r.x1);
                    atual.y1 = std::max<double>(atual.y1, r.y1);
                }
                anexar_caractere(atual.texto, c);
            }
            if (aberta) saida.push_back(std::move(atual));
        }
    }
}

/// The MuPDF dump's order: y0 rounded (halves to even), then x0; equal keys keep MuPDF's
/// order. The dump shows MuPDF's words as they come, without engine B's visual lines.
void ordenar_dump_mupdf(std::vector<palavra_mupdf>& ps) {
    std::stable_sort(ps.begin(), ps.end(), [](const palavra_mupdf& a, const palavra_mupdf& b) {
        const double ya = chave(inteiro_par(a.y0)), yb = chave(inteiro_par(b.y0));
        if (ya != yb) return ya < yb;
        return chave(a.x0) < chave(b.x0);
    });
}

/// Engine B's lines of the words in `r`, appended to `linhas`.
void anexar_linhas_mupdf(rascunho_mupdf& r, std::vector<std::string>& linhas) {
    ordenar_mupdf(r);
    // The reference follows the last word appended, so a line may drift downward; a word on
    // the previous word's baseline stays on its line whatever its size.
    const palavra_b* anterior = nullptr;
    std::string& linha = r.linha;
    linha.clear();
    for (const auto& k : r.chaves) {
        const palavra_b& p = r.palavras[k.i];
        const std::string_view t = r.texto_de(p);
        if (anterior) {
            // A word drawn again over itself (fake bold) counts once.
            if (t == r.texto_de(*anterior) && std::fabs(p.x0 - anterior->x0) <= NEGRITO_MAXIMO &&
                std::fabs(p.y0 - anterior->y0) <= NEGRITO_MAXIMO)
                continue;
            if (!(std::fabs(p.y0 - anterior->y0) <= TOLERANCIA_LINHA) &&
                !mesma_base(*anterior, p)) {
                linhas.emplace_back(linha);  // exactly sized; the buffer keeps its capacity
                linha.clear();
            }
        }
        if (!linha.empty()) linha += ' ';
        linha.append(t);
        anterior = &p;
    }
    if (!linha.empty()) linhas.emplace_back(linha);
}

/// Engine B on one page, from its structured text to its lines: the same words, order and
/// line breaks as palavras_da_pagina followed by montar_linhas_mupdf.
void anexar_linhas_mupdf_da_pagina(const fz_stext_page& pagina, rascunho_mupdf& r,
                                   std::vector<std::string>& linhas) {
    palavras_compactas(pagina, r);
    anexar_linhas_mupdf(r, linhas);
}

}  // namespace velmora::pdf_utils
