#include "pdf/escrita_pdf.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "base/da_thread.h"
#include "base/erro.h"
#include "base/texto.h"
#include "pdf/limites_interno.h"

namespace velmora::escrita_pdf {

namespace {

// A4 portrait, in points.
constexpr float LARGURA_PAGINA = 595.28f;
constexpr float ALTURA_PAGINA = 841.89f;
constexpr float MARGEM = 50.0f;
constexpr float TOPO = 50.0f;
constexpr float LIMITE_INFERIOR = ALTURA_PAGINA - 60.0f;
constexpr float LINHA_RODAPE = ALTURA_PAGINA - 32.0f;
constexpr float LARGURA_UTIL = LARGURA_PAGINA - 2 * MARGEM;

constexpr float ENTRELINHA = 11.5f;
constexpr float RESPIRO_CELULA = 3.0f;

// ---------------------------------------------------------------------------------------
// MuPDF calls. Each wrapper holds its fz_try to locals only: no C++ exception may cross a
// fz_try, and its longjmp must skip no destructor.

struct glifo {
    fz_font* fonte = nullptr;  // borrowed: the base fonts or the context's fallback cache
    int gid = 0;
    float avanco = 0.0f;  // at size 1
    // Drawn from a standard font that every viewer has: Helvetica (or its bold) in
    // Windows-1252, or Symbol in its own encoding. The document then needs no font file.
    bool padrao = false;
    std::uint8_t codigo = 0;  // the character's byte in that font's encoding
    bool simbolo = false;     // drawn from Symbol
};

// The characters drawn from Symbol when Helvetica's Windows-1252 lacks them (arrows and the
// signs of comparison, such as the "→" of a rate table's notes), with their bytes in
// Symbol's own encoding; 0 for any other.
std::uint8_t codigo_simbolo(char32_t c) {
    static constexpr std::pair<char32_t, std::uint8_t> TABELA[] = {
        {U'\u2032', 0xA2}, {U'\u2033', 0xB2}, {U'\u2190', 0xAC}, {U'\u2191', 0xAD},
        {U'\u2192', 0xAE}, {U'\u2193', 0xAF}, {U'\u2194', 0xAB}, {U'\u21D0', 0xDC},
        {U'\u21D1', 0xDD}, {U'\u21D2', 0xDE}, {U'\u21D3', 0xDF}, {U'\u21D4', 0xDB},
        {U'\u2202', 0xB6}, {U'\u2211', 0xE5}, {U'\u221A', 0xD6}, {U'\u221E', 0xA5},
        {U'\u2248', 0xBB}, {U'\u2260', 0xB9}, {U'\u2261', 0xBA}, {U'\u2264', 0xA3},
        {U'\u2265', 0xB3},
    };
    for (const auto& [u, b] : TABELA)
        if (u == c) return b;
    return 0;
}

// The glyph of `unicode` in `fonte` itself, no fallback; false when it has none.
bool glifo_proprio(fz_context* ctx, fz_font* fonte, int unicode, glifo* g) {
    int gid = 0;
    float avanco = 0.0f;
    fz_var(gid);
    fz_var(avanco);
    fz_try(ctx) {
        gid = fz_encode_character(ctx, fonte, unicode);
        if (gid > 0) avanco = fz_advance_glyph(ctx, fonte, gid, 0);
    }
    fz_catch(ctx) return false;
    if (gid <= 0) return false;
    g->fonte = fonte;
    g->gid = gid;
    g->avanco = avanco;
    return true;
}

bool procurar_glifo(fz_context* ctx, fz_font* base, int unicode, glifo* g) {
    fz_font* fonte = base;
    int gid = 0;
    float avanco = 0.0f;
    fz_var(fonte);
    fz_var(gid);
    fz_var(avanco);
    fz_try(ctx) {
        gid = fz_encode_character_with_fallback(ctx, base, unicode, 0, FZ_LANG_UNSET, &fonte);
        avanco = fz_advance_glyph(ctx, fonte, gid, 0);
    }
    fz_catch(ctx) return false;
    g->fonte = fonte;
    g->gid = gid;
    g->avanco = avanco;
    return true;
}

fz_font* nova_fonte_base14(fz_context* ctx, const char* nome) {
    fz_font* f = nullptr;
    fz_var(f);
    fz_try(ctx) f = fz_new_base14_font(ctx, nome);
    fz_catch(ctx) return nullptr;
    return f;
}

// ---------------------------------------------------------------------------------------
// What a page holds, laid out before it is drawn. The footer "Página X de Y" needs the page
// count first, so the content is laid out twice: once only to count the pages, then again
// with each page drawn and let go as soon as it is full. A summary of thousands of review
// rows holds one page at a time, never the whole document.

struct glifo_posicionado {
    fz_font* fonte;
    int gid;
    int unicode;
    float x;
};

// A piece of a run drawn from one standard font: where it starts, the font (0 Helvetica,
// 1 its bold, 2 Symbol) and the characters' bytes in that font's encoding.
struct trecho {
    float x = 0.0f;
    int fonte = 0;
    std::string codigos;
};

struct op_texto {
    float y = 0.0f;  // baseline
    float tamanho = CORPO;
    float cinza = 0.0f;
    // The glyphs of a document that embeds its fonts; the run's pieces in one that does not.
    std::vector<glifo_posicionado> glifos;
    std::vector<trecho> trechos;
};

struct op_linha {
    float x0, y0, x1, y1, espessura, cinza;
};

struct op_faixa {
    float x, y, largura, altura, cinza;
};

struct pagina {
    std::vector<op_faixa> faixas;
    std::vector<op_linha> linhas;
    std::vector<op_texto> textos;
};

// The base fonts of a thread (Helvetica, its bold, and Symbol for the few signs Helvetica's
// Windows-1252 lacks) and the glyphs measured so far, for every document the thread makes.
class fontes {
public:
    /// `o_que` names the document in the erro thrown when a font cannot be loaded.
    fontes(fz_context* ctx, const std::string& o_que) : m_ctx(ctx) {
        m_base[0] = nova_fonte_base14(ctx, "Helvetica");
        m_base[1] = nova_fonte_base14(ctx, "Helvetica-Bold");
        m_simbolo = nova_fonte_base14(ctx, "Symbol");
        if (!m_base[0] || !m_base[1] || !m_simbolo) {
            liberar();
            throw erro("Não foi possível gerar " + o_que + ": a fonte não pôde ser carregada.");
        }
    }
    ~fontes() { liberar(); }
    fontes(const fontes&) = delete;
    fontes& operator=(const fontes&) = delete;

    /// The document being made, named in the erro of a character that cannot be drawn.
    void documento(const std::string& o_que) { m_o_que = &o_que; }

    fz_font* base(bool negrito) const { return m_base[negrito]; }
    fz_font* simbolo() const { return m_simbolo; }

    const glifo& de(bool negrito, char32_t c) {
        // NOTE: every character of every cell is looked up twice (width, then glyph): the
        // Latin ones, nearly all of a report, sit in a table of their own.
        if (c < DIRETOS) {
            glifo& g = m_diretos[negrito][c];
            if (!g.fonte) g = procurar(negrito, c);
            return g;
        }
        const auto chave = std::make_pair(negrito, c);
        auto it = m_cache.find(chave);
        if (it != m_cache.end()) return it->second;
        return m_cache.emplace(chave, procurar(negrito, c)).first->second;
    }

    float largura(std::u32string_view s, float tamanho, bool negrito) {
        float w = 0.0f;
        for (const char32_t c : s) w += de(negrito, c).avanco;
        return w * tamanho;
    }

    /// Adds to `padrao` whether every character of `s` is drawn from a standard font in its
    /// own encoding, and to `simbolo` whether one is drawn from Symbol.
    void conferir(std::u32string_view s, bool negrito, bool& padrao, bool& simbolo) {
        for (const char32_t c : s) {
            const glifo& g = de(negrito, c);
            padrao = padrao && g.padrao;
            simbolo = simbolo || g.simbolo;
        }
    }

private:
    static constexpr char32_t DIRETOS = 0x250;  // Basic Latin to Latin Extended-B

    glifo procurar(bool negrito, char32_t c) const {
        glifo g;
        const int u = static_cast<int>(c);
        const int ansi = fz_windows_1252_from_unicode(u);
        if (ansi >= 0 && glifo_proprio(m_ctx, m_base[negrito], u, &g)) {
            g.padrao = true;
            g.codigo = static_cast<std::uint8_t>(ansi);
            return g;
        }
        // Symbol has no bold: its signs are drawn the same in bold text.
        if (const std::uint8_t b = codigo_simbolo(c); b && glifo_proprio(m_ctx, m_simbolo, u, &g)) {
            g.padrao = true;
            g.codigo = b;
            g.simbolo = true;
            return g;
        }
        g = glifo{};
        if (!procurar_glifo(m_ctx, m_base[negrito], u, &g) || !g.fonte)
            throw erro("Não foi possível gerar " + *m_o_que +
                       ": um caractere do texto não pôde ser composto.");
        return g;
    }

    void liberar() {
        for (fz_font** f : {&m_base[0], &m_base[1], &m_simbolo}) {
            if (*f) fz_drop_font(m_ctx, *f);
            *f = nullptr;
        }
    }

    fz_context* m_ctx;
    const std::string* m_o_que = nullptr;
    fz_font* m_base[2] = {nullptr, nullptr};
    fz_font* m_simbolo = nullptr;
    std::map<std::pair<bool, char32_t>, glifo> m_cache;
    std::vector<std::vector<glifo>> m_diretos =
        std::vector<std::vector<glifo>>(2, std::vector<glifo>(DIRETOS));
};

// Control characters from an input (a line feed inside a supplier's name) print as blanks.
std::u32string limpo(std::string_view s) {
    std::u32string u = texto::para_u32(s);
    for (char32_t& c : u)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U' ';
    return u;
}

}  // namespace

struct diagramador::impl {
    /// Receives each full page with its number (from 1).
    using destino = std::function<void(const pagina&, std::size_t)>;

    /// `total` is the page count a first pass found (none in that pass); `leve` whether the
    /// document draws its text from the viewer's own fonts (the runs, not their glyphs);
    /// `rodape` the text at the left of every footer.
    impl(fontes& f, std::optional<std::size_t> total, bool leve, std::string rodape, destino d)
        : m_fontes(f),
          m_total(total),
          m_leve(leve),
          m_rodape(std::move(rodape)),
          m_destino(std::move(d)) {}

    /// After the first pass: whether every character it drew is drawn from the base fonts in
    /// Windows-1252 (the footer's own text aside).
    bool padrao() const { return m_padrao; }
    /// After either pass: whether a character it drew is drawn from Symbol.
    bool com_simbolo() const { return m_simbolo; }
    /// After the second pass of a document without font files: whether it drew a character
    /// no standard font has, which the first pass did not.
    bool fora_do_padrao() const { return m_fora_do_padrao; }

    void nova_pagina() {
        entregar();
        m_pagina = pagina{};
        m_y = TOPO;
    }

    /// Hands over the last page; returns how many pages there were.
    std::size_t concluir() {
        entregar();
        return m_numero;
    }

    // Starts a new page unless `altura` points still fit on this one.
    void garantir(float altura) {
        if (m_y + altura > LIMITE_INFERIOR) nova_pagina();
    }

    void pular(float pontos) { m_y += pontos; }

    void texto(std::string_view s, float x, float tamanho, bool negrito, float cinza = 0.0f) {
        escrever(limpo(s), x, m_y + tamanho, tamanho, negrito, cinza);
    }

    // One paragraph wrapped to the usable width.
    void paragrafo(std::string_view s, float tamanho = CORPO, bool negrito = false) {
        for (const auto& l : quebrar(limpo(s), LARGURA_UTIL, tamanho, negrito)) {
            garantir(tamanho * 1.3f);
            escrever(l, MARGEM, m_y + tamanho, tamanho, negrito, 0.0f);
            m_y += tamanho * 1.3f;
        }
    }

    void secao(const std::string& titulo) {
        // A heading never ends a page alone: it keeps room for a few lines under it.
        garantir(60.0f);
        m_y += 10.0f;
        texto(titulo, MARGEM, 11.0f, true);
        m_y += 15.0f;
        regua(MARGEM, MARGEM + LARGURA_UTIL, 0.6f, 0.6f);
        m_y += 5.0f;
    }

    // "Item: valor" lines, the items in one column.
    void pares(const std::vector<std::pair<std::string, std::string>>& itens) {
        float coluna = 0.0f;
        for (const auto& [item, _] : itens)
            coluna = std::max(coluna, m_fontes.largura(limpo(item + ":"), CORPO, true));
        coluna += 8.0f;
        for (const auto& [item, valor] : itens) {
            const auto linhas = quebrar(limpo(valor), LARGURA_UTIL - coluna, CORPO, false);
            garantir(ENTRELINHA * static_cast<float>(std::max<std::size_t>(linhas.size(), 1)));
            escrever(limpo(item + ":"), MARGEM, m_y + CORPO, CORPO, true, 0.0f);
            for (const auto& l : linhas) {
                escrever(l, MARGEM + coluna, m_y + CORPO, CORPO, false, 0.0f);
                m_y += ENTRELINHA;
            }
            if (linhas.empty()) m_y += ENTRELINHA;
        }
    }

    // A table whose header row repeats on every page it spans.
    void tabela(const std::vector<coluna>& colunas,
                const std::vector<std::vector<std::string>>& linhas,
                const std::vector<bool>& negrito = {}) {
        cabecalho(colunas);
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const bool forte = i < negrito.size() && negrito[i];
            std::vector<std::vector<std::u32string>> celulas;
            std::size_t n = 1;
            for (std::size_t c = 0; c < colunas.size(); ++c) {
                const std::string& v = c < linhas[i].size() ? linhas[i][c] : std::string();
                celulas.push_back(
                    quebrar(limpo(v), colunas[c].largura - 2 * RESPIRO_CELULA, CORPO, forte));
                n = std::max(n, celulas.back().size());
            }
            const float altura = static_cast<float>(n) * ENTRELINHA + 2 * RESPIRO_CELULA;
            if (m_y + altura > LIMITE_INFERIOR) {
                nova_pagina();
                cabecalho(colunas);
            }
            float x = MARGEM;
            for (std::size_t c = 0; c < colunas.size(); ++c) {
                float y = m_y + RESPIRO_CELULA + CORPO;
                for (const auto& l : celulas[c]) {
                    float xl = x + RESPIRO_CELULA;
                    if (colunas[c].alinhar == alinhamento::direita)
                        xl = x + colunas[c].largura - RESPIRO_CELULA -
                             m_fontes.largura(l, CORPO, forte);
                    escrever(l, xl, y, CORPO, forte, 0.0f);
                    y += ENTRELINHA;
                }
                x += colunas[c].largura;
            }
            m_y += altura;
            regua(MARGEM, x, 0.4f, 0.75f);
        }
    }

    // A signature line with its caption and a date field under it.
    void assinaturas(const std::vector<std::string>& papeis) {
        garantir(110.0f);
        m_y += 50.0f;
        const float largura = (LARGURA_UTIL - 40.0f) / static_cast<float>(papeis.size());
        float x = MARGEM;
        for (const auto& papel : papeis) {
            m_pagina.linhas.push_back({x, m_y, x + largura, m_y, 0.8f, 0.0f});
            escrever(limpo(papel), x, m_y + 12.0f, CORPO, true, 0.0f);
            escrever(limpo("Nome: ________________________________"), x, m_y + 28.0f, CORPO, false,
                     0.0f);
            escrever(limpo("Data: ____/____/________"), x, m_y + 44.0f, CORPO, false, 0.0f);
            x += largura + 40.0f;
        }
        m_y += 50.0f;
    }

    void cabecalho(const std::vector<coluna>& colunas) {
        float total = 0.0f;
        for (const auto& c : colunas) total += c.largura;
        const float altura = ENTRELINHA + 2 * RESPIRO_CELULA;
        garantir(altura + ENTRELINHA * 2);
        m_pagina.faixas.push_back({MARGEM, m_y, total, altura, 0.88f});
        float x = MARGEM;
        for (const auto& c : colunas) {
            const std::u32string t = limpo(c.titulo);
            float xl = x + RESPIRO_CELULA;
            if (c.alinhar == alinhamento::direita)
                xl = x + c.largura - RESPIRO_CELULA - m_fontes.largura(t, CORPO, true);
            escrever(t, xl, m_y + RESPIRO_CELULA + CORPO, CORPO, true, 0.0f);
            x += c.largura;
        }
        m_y += altura;
    }

    void regua(float x0, float x1, float espessura, float cinza) {
        m_pagina.linhas.push_back({x0, m_y, x1, m_y, espessura, cinza});
    }

    void escrever(const std::u32string& s, float x, float y, float tamanho, bool negrito,
                  float cinza) {
        // The pass that only counts the pages needs no glyphs, only whether the base fonts
        // draw every character.
        if (!m_total) {
            if (m_padrao) m_fontes.conferir(s, negrito, m_padrao, m_simbolo);
            return;
        }
        op_texto t;
        t.y = y;
        t.tamanho = tamanho;
        t.cinza = cinza;
        if (m_leve) {
            for (const char32_t c : s) {
                const glifo& g = m_fontes.de(negrito, c);
                if (!g.padrao) m_fora_do_padrao = true;
                if (g.simbolo) m_simbolo = true;
                const int fonte = g.simbolo ? 2 : negrito ? 1 : 0;
                if (t.trechos.empty() || t.trechos.back().fonte != fonte)
                    t.trechos.push_back({x, fonte, {}});
                t.trechos.back().codigos += static_cast<char>(g.codigo);
                x += g.avanco * tamanho;
            }
            m_pagina.textos.push_back(std::move(t));
            return;
        }
        for (const char32_t c : s) {
            const glifo& g = m_fontes.de(negrito, c);
            t.glifos.push_back({g.fonte, g.gid, static_cast<int>(c), x});
            x += g.avanco * tamanho;
        }
        m_pagina.textos.push_back(std::move(t));
    }

    // The footer of the page that is full, then the page to its destination.
    void entregar() {
        ++m_numero;
        if (m_total) {
            m_pagina.linhas.push_back({MARGEM, LINHA_RODAPE - 12.0f, MARGEM + LARGURA_UTIL,
                                       LINHA_RODAPE - 12.0f, 0.4f, 0.6f});
            const std::u32string numero =
                limpo("Página " + std::to_string(m_numero) + " de " + std::to_string(*m_total));
            const float w = m_fontes.largura(numero, 8.0f, false);
            const float reservado = w + 20.0f;
            auto nome = quebrar(limpo(m_rodape), LARGURA_UTIL - reservado, 8.0f, false);
            if (!nome.empty()) escrever(nome.front(), MARGEM, LINHA_RODAPE, 8.0f, false, 0.35f);
            escrever(numero, MARGEM + LARGURA_UTIL - w, LINHA_RODAPE, 8.0f, false, 0.35f);
        }
        m_destino(m_pagina, m_numero);
    }

    // Words fill a line up to `largura`; a word wider than a whole line is cut.
    std::vector<std::u32string> quebrar(const std::u32string& s, float largura, float tamanho,
                                        bool negrito) {
        std::vector<std::u32string> linhas;
        std::u32string atual;
        float w_atual = 0.0f;
        const float w_espaco = m_fontes.largura(U" ", tamanho, negrito);
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && s[i] == U' ') ++i;
            std::size_t j = i;
            while (j < s.size() && s[j] != U' ') ++j;
            if (j == i) break;
            std::u32string palavra = s.substr(i, j - i);
            i = j;
            float w = m_fontes.largura(palavra, tamanho, negrito);
            if (!atual.empty() && w_atual + w_espaco + w <= largura) {
                atual += U' ';
                atual += palavra;
                w_atual += w_espaco + w;
                continue;
            }
            if (!atual.empty()) linhas.push_back(std::move(atual));
            atual.clear();
            w_atual = 0.0f;
            while (w > largura && palavra.size() > 1) {
                std::size_t k = 0;
                float wk = 0.0f;
                while (k < palavra.size()) {
                    const float a = m_fontes.de(negrito, palavra[k]).avanco * tamanho;
                    if (k > 0 && wk + a > largura) break;
                    wk += a;
                    ++k;
                }
                linhas.push_back(palavra.substr(0, k));
                palavra.erase(0, k);
                w = m_fontes.largura(palavra, tamanho, negrito);
            }
            atual = std::move(palavra);
            w_atual = w;
        }
        if (!atual.empty()) linhas.push_back(std::move(atual));
        return linhas;
    }

    fontes& m_fontes;
    std::optional<std::size_t> m_total;
    bool m_leve;
    bool m_padrao = true;
    bool m_simbolo = false;
    bool m_fora_do_padrao = false;
    std::string m_rodape;
    destino m_destino;
    pagina m_pagina;
    std::size_t m_numero = 0;
    float m_y = TOPO;
};

float diagramador::largura_util() {
    return LARGURA_UTIL;
}
void diagramador::texto(std::string_view s, float tamanho, bool negrito, float cinza) {
    m.texto(s, MARGEM, tamanho, negrito, cinza);
}
void diagramador::pular(float pontos) {
    m.pular(pontos);
}
void diagramador::garantir(float altura) {
    m.garantir(altura);
}
void diagramador::secao(const std::string& titulo) {
    m.secao(titulo);
}
void diagramador::paragrafo(std::string_view s, float tamanho, bool negrito) {
    m.paragrafo(s, tamanho, negrito);
}
void diagramador::pares(const std::vector<std::pair<std::string, std::string>>& itens) {
    m.pares(itens);
}
void diagramador::tabela(const std::vector<coluna>& colunas,
                         const std::vector<std::vector<std::string>>& linhas,
                         const std::vector<bool>& negrito) {
    m.tabela(colunas, linhas, negrito);
}
void diagramador::assinaturas(const std::vector<std::string>& papeis) {
    m.assinaturas(papeis);
}

namespace {

// ---------------------------------------------------------------------------------------
// Drawing the laid-out pages.

bool desenhar_pagina(fz_context* ctx, fz_document_writer* w, const pagina& p) {
    fz_device* dev = nullptr;
    fz_path* caminho = nullptr;
    fz_text* texto = nullptr;
    fz_stroke_state* traco = nullptr;
    bool ok = true;
    fz_var(ok);
    fz_var(dev);
    fz_var(caminho);
    fz_var(texto);
    fz_var(traco);
    fz_try(ctx) {
        dev = fz_begin_page(ctx, w, fz_make_rect(0, 0, LARGURA_PAGINA, ALTURA_PAGINA));
        for (const op_faixa& f : p.faixas) {
            caminho = fz_new_path(ctx);
            fz_rectto(ctx, caminho, f.x, f.y, f.x + f.largura, f.y + f.altura);
            const float cor[3] = {f.cinza, f.cinza, f.cinza};
            fz_fill_path(ctx, dev, caminho, 0, fz_identity, fz_device_rgb(ctx), cor, 1.0f,
                         fz_default_color_params);
            fz_drop_path(ctx, caminho);
            caminho = nullptr;
        }
        for (const op_linha& l : p.linhas) {
            caminho = fz_new_path(ctx);
            fz_moveto(ctx, caminho, l.x0, l.y0);
            fz_lineto(ctx, caminho, l.x1, l.y1);
            traco = fz_new_stroke_state(ctx);
            traco->linewidth = l.espessura;
            const float cor[3] = {l.cinza, l.cinza, l.cinza};
            fz_stroke_path(ctx, dev, caminho, traco, fz_identity, fz_device_rgb(ctx), cor, 1.0f,
                           fz_default_color_params);
            fz_drop_stroke_state(ctx, traco);
            traco = nullptr;
            fz_drop_path(ctx, caminho);
            caminho = nullptr;
        }
        for (const op_texto& t : p.textos) {
            if (t.glifos.empty()) continue;
            texto = fz_new_text(ctx);
            for (const glifo_posicionado& g : t.glifos) {
                // Glyph space points up, the page down: the text matrix flips it.
                const fz_matrix trm = fz_make_matrix(t.tamanho, 0, 0, -t.tamanho, g.x, t.y);
                fz_show_glyph(ctx, texto, g.fonte, trm, g.gid, g.unicode, 0, 0, FZ_BIDI_LTR,
                              FZ_LANG_UNSET);
            }
            const float cor[3] = {t.cinza, t.cinza, t.cinza};
            fz_fill_text(ctx, dev, texto, fz_identity, fz_device_rgb(ctx), cor, 1.0f,
                         fz_default_color_params);
            fz_drop_text(ctx, texto);
            texto = nullptr;
        }
        dev = nullptr;
        fz_end_page(ctx, w);
    }
    fz_catch(ctx) {
        fz_drop_text(ctx, texto);
        fz_drop_stroke_state(ctx, traco);
        fz_drop_path(ctx, caminho);
        ok = false;
    }
    return ok;
}

fz_buffer* novo_buffer(fz_context* ctx) {
    fz_buffer* b = nullptr;
    fz_var(b);
    fz_try(ctx) b = fz_new_buffer(ctx, 64 * 1024);
    fz_catch(ctx) return nullptr;
    return b;
}

fz_document_writer* novo_escritor(fz_context* ctx, fz_buffer* destino) {
    fz_output* saida = nullptr;
    fz_document_writer* w = nullptr;
    fz_var(saida);
    fz_var(w);
    fz_try(ctx) {
        saida = fz_new_output_with_buffer(ctx, destino);
        // The writer takes the output over and closes it with itself.
        w = fz_new_pdf_writer_with_output(ctx, saida, "compress");
    }
    fz_catch(ctx) {
        if (saida && !w) fz_drop_output(ctx, saida);
        return nullptr;
    }
    return w;
}

bool fechar_escritor(fz_context* ctx, fz_document_writer* w) {
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) fz_close_document_writer(ctx, w);
    fz_catch(ctx) ok = false;
    fz_drop_document_writer(ctx, w);
    return ok;
}

// ---------------------------------------------------------------------------------------
// A document whose every character the base fonts draw in Windows-1252 names Helvetica and
// Helvetica-Bold without embedding them (every viewer has them, MuPDF's own metrically the
// same): a statement of one page is then a few kilobytes, not the 66 KB of its two
// embedded fonts. Its pages are content streams written here.

// Numbers as a content stream takes them (never an exponent, never the process locale), each
// followed by a blank, then the operator `op`.
void operar(std::string& s, std::initializer_list<float> numeros, std::string_view op) {
    for (const float v : numeros) {
        char b[64];
        const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed);
        s.append(b, r.ptr);
        s += ' ';
    }
    s += op;
}

// A piece's bytes as a PDF string.
void cadeia(std::string& s, std::string_view codigos) {
    s += '(';
    for (const char c : codigos) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '(' || b == ')' || b == '\\') {
            s += '\\';
            s += static_cast<char>(b);
        } else if (b < 0x20 || b > 0x7E) {
            // Bytes outside printable ASCII as octal escapes: the stream stays plain text.
            s += '\\';
            s += static_cast<char>('0' + ((b >> 6) & 7));
            s += static_cast<char>('0' + ((b >> 3) & 7));
            s += static_cast<char>('0' + (b & 7));
        } else {
            s += static_cast<char>(b);
        }
    }
    s += ')';
}

// The page's content stream.
void conteudo_da_pagina(const pagina& p, std::string& s) {
    // NOTE: the page's y axis turned down, as the layout has it (and as MuPDF's writer draws
    // the pages that embed their fonts): every position is written as laid out, not as the
    // page height less it, and the glyphs land on the same pixels in either kind.
    operar(s, {1, 0, 0, -1, 0, ALTURA_PAGINA}, "cm\n");
    for (const op_faixa& f : p.faixas) {
        operar(s, {f.cinza}, "g ");
        operar(s, {f.x, f.y, f.largura, f.altura}, "re f\n");
    }
    for (const op_linha& l : p.linhas) {
        operar(s, {l.cinza}, "G ");
        operar(s, {l.espessura}, "w ");
        operar(s, {l.x0, l.y0}, "m ");
        operar(s, {l.x1, l.y1}, "l S\n");
    }
    for (const op_texto& t : p.textos)
        for (const trecho& k : t.trechos) {
            s += "BT /F";
            s += static_cast<char>('0' + k.fonte);
            s += ' ';
            operar(s, {t.tamanho}, "Tf ");
            operar(s, {t.cinza}, "g ");
            // Glyph space points up, the page down: the text matrix flips it back.
            operar(s, {1, 0, 0, -1, k.x, t.y}, "Tm ");
            cadeia(s, k.codigos);
            s += " Tj ET\n";
        }
}

struct solta_documento {
    fz_context* ctx;
    void operator()(pdf_document* d) const { pdf_drop_document(ctx, d); }
};
using documento_leve = std::unique_ptr<pdf_document, solta_documento>;

// A new document with the two fonts, and Symbol when `com_simbolo`, not embedded, in the
// resources (/F0, /F1, /F2) that every page shares; the resources in `*recursos` (owned by
// the caller, to drop with pdf_drop_obj); null when it cannot be made.
pdf_document* novo_documento_leve(fz_context* ctx, fz_font* normal, fz_font* negrito,
                                  bool com_simbolo, pdf_obj** recursos) {
    pdf_document* doc = nullptr;
    pdf_obj* f0 = nullptr;
    pdf_obj* f1 = nullptr;
    pdf_obj* f2 = nullptr;
    pdf_obj* dic = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(doc);
    fz_var(f0);
    fz_var(f1);
    fz_var(f2);
    fz_var(dic);
    fz_var(ref);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        // MuPDF writes a base-14 font as its name and encoding only: no file, no widths.
        f0 = pdf_add_simple_font(ctx, doc, normal, PDF_SIMPLE_ENCODING_LATIN);
        f1 = pdf_add_simple_font(ctx, doc, negrito, PDF_SIMPLE_ENCODING_LATIN);
        dic = pdf_new_dict(ctx, doc, 1);
        pdf_obj* nomes = pdf_dict_put_dict(ctx, dic, PDF_NAME(Font), 2);
        pdf_dict_puts(ctx, nomes, "F0", f0);
        pdf_dict_puts(ctx, nomes, "F1", f1);
        if (com_simbolo) {
            // Symbol in its own encoding: no /Encoding, which would replace it. An object of
            // its own, as the other two fonts are.
            f2 = pdf_add_new_dict(ctx, doc, 3);
            pdf_dict_put(ctx, f2, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, f2, PDF_NAME(Subtype), PDF_NAME(Type1));
            pdf_dict_put_name(ctx, f2, PDF_NAME(BaseFont), "Symbol");
            pdf_dict_puts(ctx, nomes, "F2", f2);
        }
        ref = pdf_add_object(ctx, doc, dic);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dic);
        pdf_drop_obj(ctx, f2);
        pdf_drop_obj(ctx, f1);
        pdf_drop_obj(ctx, f0);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, ref);
        pdf_drop_document(ctx, doc);
        return nullptr;
    }
    *recursos = ref;
    return doc;
}

bool pagina_leve(fz_context* ctx, pdf_document* doc, pdf_obj* recursos,
                 const std::string& conteudo) {
    fz_buffer* b = nullptr;
    pdf_obj* p = nullptr;
    bool ok = true;
    fz_var(b);
    fz_var(p);
    fz_var(ok);
    fz_try(ctx) {
        b = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(conteudo.data()), conteudo.size());
        p = pdf_add_page(ctx, doc, fz_make_rect(0, 0, LARGURA_PAGINA, ALTURA_PAGINA), 0, recursos,
                         b);
        pdf_insert_page(ctx, doc, -1, p);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, p);
        fz_drop_buffer(ctx, b);
    }
    fz_catch(ctx) ok = false;
    return ok;
}

bool gravar_leve(fz_context* ctx, pdf_document* doc, fz_buffer* destino) {
    fz_output* saida = nullptr;
    bool ok = true;
    fz_var(saida);
    fz_var(ok);
    fz_try(ctx) {
        saida = fz_new_output_with_buffer(ctx, destino);
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        pdf_write_document(ctx, doc, saida, &opcoes);
        fz_close_output(ctx, saida);
    }
    fz_always(ctx) fz_drop_output(ctx, saida);
    fz_catch(ctx) ok = false;
    return ok;
}

// ---------------------------------------------------------------------------------------
// What every document of one thread shares: MuPDF's context and the two base fonts with the
// glyphs measured so far. The statements of a report, made by the thousand on a few
// threads, then measure each glyph once per thread, not once per document. Dropped when the
// thread ends.

struct recursos_da_thread {
    fz_context* ctx = nullptr;
    std::unique_ptr<fontes> f;
    recursos_da_thread() = default;
    recursos_da_thread(const recursos_da_thread&) = delete;
    recursos_da_thread& operator=(const recursos_da_thread&) = delete;
    ~recursos_da_thread() {
        f.reset();
        if (ctx) fz_drop_context(ctx);
    }
};

// This thread's context and fonts, made on first use (and tried again after a failure).
// NOTE: held by da_thread, not by a thread_local of its own, which MinGW-w64 can destroy
// after the thread's storage for it is gone.
recursos_da_thread& desta_thread(const std::string& o_que) {
    recursos_da_thread& t = da_thread::objeto<recursos_da_thread>();
    if (!t.ctx) {
        t.ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!t.ctx) throw erro("Não foi possível gerar " + o_que + ": memória insuficiente.");
        // What goes wrong reaches the user as the erro below, never on standard error.
        pdf_utils::calar_mensagens(t.ctx);
    }
    if (!t.f) t.f = std::make_unique<fontes>(t.ctx, o_que);
    return t;
}

using solta_buffer = std::unique_ptr<fz_buffer, std::function<void(fz_buffer*)>>;

// The pages drawn with the two fonts embedded (and the fallback fonts a character needs).
void desenhar_completo(fz_context* ctx, fontes& f, fz_buffer* buffer, const std::string& rodape,
                       const std::function<void(diagramador&)>& conteudo, std::size_t total,
                       const std::string& o_que) {
    fz_document_writer* w = novo_escritor(ctx, buffer);
    if (!w) throw erro("Não foi possível gerar " + o_que + ": o documento não pôde ser iniciado.");
    bool ok = true;
    try {
        diagramador::impl desenho(f, total, false, rodape, [&](const pagina& p, std::size_t) {
            if (ok) ok = desenhar_pagina(ctx, w, p);
        });
        diagramador d(desenho);
        conteudo(d);
        if (desenho.concluir() != total) ok = false;  // both passes lay out the same content
    } catch (...) {
        fz_drop_document_writer(ctx, w);
        throw;
    }
    if (!fechar_escritor(ctx, w) || !ok)
        throw erro("Não foi possível gerar " + o_que + ": as páginas não puderam ser compostas.");
}

// The pages as content streams of our own, the fonts named, not embedded.
void desenhar_leve(fz_context* ctx, fontes& f, fz_buffer* buffer, const std::string& rodape,
                   const std::function<void(diagramador&)>& conteudo, std::size_t total,
                   bool com_simbolo, const std::string& o_que) {
    pdf_obj* recursos = nullptr;
    const documento_leve doc(
        novo_documento_leve(ctx, f.base(false), f.base(true), com_simbolo, &recursos),
        solta_documento{ctx});
    if (!doc)
        throw erro("Não foi possível gerar " + o_que + ": o documento não pôde ser iniciado.");
    const std::unique_ptr<pdf_obj, std::function<void(pdf_obj*)>> solta_recursos(
        recursos, [ctx](pdf_obj* o) { pdf_drop_obj(ctx, o); });
    bool ok = true;
    std::string fluxo;
    diagramador::impl desenho(f, total, true, rodape, [&](const pagina& p, std::size_t) {
        if (!ok) return;
        fluxo.clear();
        conteudo_da_pagina(p, fluxo);
        ok = pagina_leve(ctx, doc.get(), recursos, fluxo);
    });
    diagramador d(desenho);
    conteudo(d);
    // Both passes lay out the same content, in the same fonts.
    if (desenho.concluir() != total || desenho.fora_do_padrao() ||
        (desenho.com_simbolo() && !com_simbolo))
        ok = false;
    if (!ok || !gravar_leve(ctx, doc.get(), buffer))
        throw erro("Não foi possível gerar " + o_que + ": as páginas não puderam ser compostas.");
}

}  // namespace

std::string gerar(const std::string& rodape, const std::function<void(diagramador&)>& conteudo,
                  const std::string& o_que) {
    recursos_da_thread& t = desta_thread(o_que);
    fz_context* ctx = t.ctx;
    fontes& f = *t.f;
    f.documento(o_que);
    diagramador::impl contagem(f, std::nullopt, false, rodape, [](const pagina&, std::size_t) {});
    diagramador d_contagem(contagem);
    conteudo(d_contagem);
    const std::size_t total = contagem.concluir();
    // The footer's page numbers are digits; its text is the caller's.
    const std::u32string rodape_inteiro = limpo(rodape + " Página de");
    bool leve = contagem.padrao();
    bool com_simbolo = contagem.com_simbolo();
    f.conferir(rodape_inteiro, false, leve, com_simbolo);

    fz_buffer* buffer = novo_buffer(ctx);
    if (!buffer) throw erro("Não foi possível gerar " + o_que + ": memória insuficiente.");
    const solta_buffer solta(buffer, [ctx](fz_buffer* b) { fz_drop_buffer(ctx, b); });
    if (leve)
        desenhar_leve(ctx, f, buffer, rodape, conteudo, total, com_simbolo, o_que);
    else
        desenhar_completo(ctx, f, buffer, rodape, conteudo, total, o_que);
    unsigned char* dados = nullptr;
    const std::size_t n = fz_buffer_storage(ctx, buffer, &dados);
    return std::string(reinterpret_cast<const char*>(dados), n);
}

}  // namespace velmora::escrita_pdf
