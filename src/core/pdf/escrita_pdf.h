#pragma once

// Writing PDF documents of text and tables: content laid out on A4 portrait pages with
// margins, headings, wrapped paragraphs, "item: valor" pairs, tables whose header row repeats
// on every page they span, signature lines, and a footer "Página X de Y". The text is real
// text, so it can be searched and copied: Helvetica and its bold, with Symbol for arrows and
// signs of comparison, named and not embedded when they draw every character in their own
// encodings (a few kilobytes a page), embedded otherwise with MuPDF's fallback fonts for the
// characters they lack. Each thread keeps its MuPDF context and fonts from one document to
// the next.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::escrita_pdf {

/// The body text size, in points.
inline constexpr float CORPO = 9.0f;

enum class alinhamento { esquerda, direita };

/// A table column: its heading, its width in points and how its cells align.
struct coluna {
    std::string titulo;
    float largura = 0.0f;
    alinhamento alinhar = alinhamento::esquerda;
};

/// Lays content out page after page, from the top of the first page down. Control characters
/// of a text (a line feed inside a supplier's name) print as blanks.
class diagramador {
public:
    /// The width between the margins, in points.
    static float largura_util();

    /// One line of text at the left margin, its top at the current height (which it does not
    /// move); `cinza` from 0 (black) to 1 (white).
    void texto(std::string_view s, float tamanho, bool negrito, float cinza = 0.0f);
    /// Moves the current height down by `pontos`.
    void pular(float pontos);
    /// Starts a new page unless `altura` points still fit on this one.
    void garantir(float altura);
    /// A heading with a rule under it; it never ends a page alone.
    void secao(const std::string& titulo);
    /// One paragraph wrapped to the usable width.
    void paragrafo(std::string_view s, float tamanho = CORPO, bool negrito = false);
    /// "Item: valor" lines, the items in one column, the values wrapped beside them.
    void pares(const std::vector<std::pair<std::string, std::string>>& itens);
    /// A table, its cells wrapped within their columns, its header row repeated on every page
    /// it spans; the rows whose `negrito` entry is true are bold.
    void tabela(const std::vector<coluna>& colunas,
                const std::vector<std::vector<std::string>>& linhas,
                const std::vector<bool>& negrito = {});
    /// Signature lines side by side, each with its caption and a name and a date field.
    void assinaturas(const std::vector<std::string>& papeis);

    struct impl;
    explicit diagramador(impl& m) : m(m) {}

private:
    impl& m;
};

/// The document `conteudo` lays out, as the bytes of a PDF; the footer of every page shows
/// `rodape` and "Página X de Y". `conteudo` runs twice and must lay out the same both times
/// (the first run counts the pages, the second draws them, holding one page at a time).
/// Throws erro "… {o_que} …" (o_que as "o resumo em PDF") when it cannot be made.
std::string gerar(const std::string& rodape, const std::function<void(diagramador&)>& conteudo,
                  const std::string& o_que);

}  // namespace velmora::escrita_pdf
