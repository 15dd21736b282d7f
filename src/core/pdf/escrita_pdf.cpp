#include "pdf/escrita_pdf.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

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

struct solta_contexto {
    void operator()(fz_context* c) const { fz_drop_context(c); }
};

struct glifo {
    fz_font* fonte = nullptr;  // borrowed: the base fonts or the context's fallback cache
    int gid = 0;
    float avanco = 0.0f;  // at size 1
};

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

struct op_texto {
    float y = 0.0f;  // baseline
    float tamanho = CORPO;
    float cinza = 0.0f;
    std::vector<glifo_posicionado> glifos;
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

class fontes {
public:
    fontes(fz_context* ctx, std::string o_que) : m_ctx(ctx), m_o_que(std::move(o_que)) {
        m_base[0] = nova_fonte_base14(ctx, "Helvetica");
        m_base[1] = nova_fonte_base14(ctx, "Helvetica-Bold");
        if (!m_base[0] || !m_base[1]) {
            liberar();
            throw erro("Não foi possível gerar " + m_o_que + ": a fonte não pôde ser carregada.");
        }
    }
    ~fontes() { liberar(); }
    fontes(const fontes&) = delete;
    fontes& operator=(const fontes&) = delete;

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

private:
    static constexpr char32_t DIRETOS = 0x250;  // Basic Latin to Latin Extended-B

    glifo procurar(bool negrito, char32_t c) const {
        glifo g;
        if (!procurar_glifo(m_ctx, m_base[negrito], static_cast<int>(c), &g) || !g.fonte)
            throw erro("Não foi possível gerar " + m_o_que +
                       ": um caractere do texto não pôde ser composto.");
        return g;
    }

    void liberar() {
        for (fz_font*& f : m_base) {
            if (f) fz_drop_font(m_ctx, f);
            f = nullptr;
        }
    }

    fz_context* m_ctx;
    std::string m_o_que;
    fz_font* m_base[2] = {nullptr, nullptr};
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

    /// `total` is the page count a first pass found (none in that pass); `rodape` the text
    /// at the left of every footer.
    impl(fontes& f, std::optional<std::size_t> total, std::string rodape, destino d)
        : m_fontes(f), m_total(total), m_rodape(std::move(rodape)), m_destino(std::move(d)) {}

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
        // The pass that only counts the pages needs no glyphs.
        if (!m_total) return;
        op_texto t;
        t.y = y;
        t.tamanho = tamanho;
        t.cinza = cinza;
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

}  // namespace

std::string gerar(const std::string& rodape, const std::function<void(diagramador&)>& conteudo,
                  const std::string& o_que) {
    std::unique_ptr<fz_context, solta_contexto> ctx(
        fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    if (!ctx) throw erro("Não foi possível gerar " + o_que + ": memória insuficiente.");
    // What goes wrong reaches the user as the erro below, never on standard error.
    pdf_utils::calar_mensagens(ctx.get());
    fontes f(ctx.get(), o_que);
    diagramador::impl contagem(f, std::nullopt, rodape, [](const pagina&, std::size_t) {});
    diagramador d_contagem(contagem);
    conteudo(d_contagem);
    const std::size_t total = contagem.concluir();

    fz_buffer* buffer = novo_buffer(ctx.get());
    if (!buffer) throw erro("Não foi possível gerar " + o_que + ": memória insuficiente.");
    const std::unique_ptr<fz_buffer, std::function<void(fz_buffer*)>> solta_buffer(
        buffer, [c = ctx.get()](fz_buffer* b) { fz_drop_buffer(c, b); });
    fz_document_writer* w = novo_escritor(ctx.get(), buffer);
    if (!w) throw erro("Não foi possível gerar " + o_que + ": o documento não pôde ser iniciado.");
    bool ok = true;
    try {
        diagramador::impl desenho(f, total, rodape, [&](const pagina& p, std::size_t) {
            if (ok) ok = desenhar_pagina(ctx.get(), w, p);
        });
        diagramador d(desenho);
        conteudo(d);
        if (desenho.concluir() != total) ok = false;  // both passes lay out the same content
    } catch (...) {
        fz_drop_document_writer(ctx.get(), w);
        throw;
    }
    if (!fechar_escritor(ctx.get(), w) || !ok)
        throw erro("Não foi possível gerar " + o_que + ": as páginas não puderam ser compostas.");
    unsigned char* dados = nullptr;
    const std::size_t n = fz_buffer_storage(ctx.get(), buffer, &dados);
    return std::string(reinterpret_cast<const char*>(dados), n);
}

}  // namespace velmora::escrita_pdf
