#pragma once

// PDF text as a line list, by two engines over MuPDF's structured text, and word dumps.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::pdf_utils {

/// A word of engine A: its text (never empty, never holding a blank) and its top.
struct palavra_layout {
    std::string texto;
    double top = 0.0;
};

/// A word of engine B: MuPDF's word box (origin top left, y down), its text, and the
/// baseline and font size of its first character (`tamanho` 0: not known).
struct palavra_mupdf {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    std::string texto;
    double base = 0.0, tamanho = 0.0;
};

/// A character of a page as engine A's layout reader takes it: its code point, the left and
/// right edges of its box and its top (points, origin top left, y down), and its font size
/// (0: not known). The top is the baseline less 1.075 × the font size, whatever the font.
struct caractere {
    char32_t c = 0;
    double x0 = 0.0, x1 = 0.0, top = 0.0;
    double tamanho = 0.0;
};

/// Engine A's layout reader on one page's characters, given in content-stream order.
/// Lines: in order of top, a character joins the current line cluster when its top is at
/// most 3 below the previous character's, else it opens the next cluster (clusters chain).
/// Within a cluster by x0 (ties keep the order above); a character drawn again over itself
/// (same code point, x0 and top within half a point and within 0.3 of its width: fake bold)
/// counts once. Words: a blank ends a word, and so does a gap (next x0 minus previous x1)
/// greater than 5, or greater than 0.15 × the next character's font size when known. A
/// word's top is the smallest top of its characters. Words come cluster by cluster, top to
/// bottom, each left to right.
std::vector<palavra_layout> palavras_layout(std::vector<caractere> caracteres);

/// Engine A's line assembly for the words of one page, in the layout reader's order.
std::vector<std::string> montar_linhas_layout(const std::vector<palavra_layout>& palavras);
/// Engine B's line assembly for the words of one page, in MuPDF's order. Words are grouped
/// into visual lines (same baseline within a quarter of the smaller font size, or vertical
/// overlap of more than half the shorter box), taken top to bottom (a line by the top of its
/// highest word rounded to a whole number, halves to even; lines of one such value together)
/// and left to right by x0 within a line (ties keep MuPDF's order). A word then opens a new
/// text line when its y0 lies more than 3 from the previous word's and it does not share
/// that word's baseline, and a word drawn again over the previous one (same text, x0 and y0
/// within half a point: fake bold) counts once. Where every word of a visual line has one
/// rounded y0 the order is that of a plain sort by (rounded y0, x0).
std::vector<std::string> montar_linhas_mupdf(const std::vector<palavra_mupdf>& palavras);

/// The document's line list by engine A. Throws erro when the file cannot be read as a PDF
/// (missing, not a PDF, damaged, protected by a password).
std::vector<std::string> extrair_linhas_pdf_layout(const std::string& pdf_path);
/// The document's line list by engine B. Throws erro as extrair_linhas_pdf_layout.
std::vector<std::string> extrair_linhas_pdf_mupdf(const std::string& pdf_path);

/// An open PDF document whose pages either engine reads one at a time, so that a caller
/// that needs the first pages of one engine and every page of the other parses each page
/// only as often as it needs it. A page's lines are the same as in the engine's whole list.
/// A page without text that shows an image (a scan) is read by OCR, once for both engines;
/// an image too large to read is an erro naming the page. A file that MuPDF must repair to
/// read is read (see reparado), each page only when every object it draws from is whole.
/// Every page is read within the document's limits: memory (512 MB for all its readers),
/// a page's time (4 seconds, besides OCR) and the document's time (30 seconds, half a second
/// a page, and 30 seconds a page read by OCR); past any of them the page is an erro.
class documento_pdf {
public:
    /// Opens the document; throws erro as extrair_linhas_pdf_layout.
    explicit documento_pdf(const std::string& pdf_path);
    ~documento_pdf();
    documento_pdf(const documento_pdf&) = delete;
    documento_pdf& operator=(const documento_pdf&) = delete;

    /// Another reader of the same document, for another thread (readers are never shared
    /// between threads): the document opened again, under the same limits, with the same
    /// pages read by OCR. Throws erro as the constructor.
    std::unique_ptr<documento_pdf> outro_leitor() const;

    /// The number of pages.
    int paginas() const;
    /// Appends engine A's lines of page `i` (from 0) to `linhas`; throws erro naming the
    /// page when it cannot be read, std::logic_error when there is no page `i`.
    void ler_linhas_layout(int i, std::vector<std::string>& linhas);
    /// Appends engine B's lines of page `i` to `linhas`; throws as ler_linhas_layout.
    void ler_linhas_mupdf(int i, std::vector<std::string>& linhas);
    /// When page `de` holds no text but an image, reads by OCR, on up to `leitores` threads
    /// at once, the pages of [de, ate) that need it and have not been read yet, each thread
    /// with a reader of its own. What a page read, or the erro it gave, is kept for when the
    /// page is read by ler_linhas_layout or ler_linhas_mupdf, which then throw that erro.
    /// Throws erro only when page `de` itself cannot be read; std::logic_error as
    /// ler_linhas_layout.
    void preparar_ocr(int de, int ate, int leitores);
    /// The pages (from 0, ascending) that held no text but an image, read by OCR so far, by
    /// this reader or another of the same document.
    std::vector<int> paginas_lidas_por_ocr() const;
    /// Whether MuPDF had to repair the file (its cross-reference table broken, bytes before
    /// its start, its end cut off) to read what was read so far, by any reader of it.
    bool reparado() const;

private:
    struct impl;
    explicit documento_pdf(std::unique_ptr<impl> m);
    std::unique_ptr<impl> m;
};

/// The words of every page as engine A's reader yields them, page by page (diagnostics,
/// tests). Throws erro as extrair_linhas_pdf_layout.
std::vector<std::vector<palavra_layout>> palavras_pdf_layout(const std::string& pdf_path);
/// MuPDF's words of every page in MuPDF's order (not yet sorted), page by page; a character
/// drawn again over the previous one (fake bold) counts once.
std::vector<std::vector<palavra_mupdf>> palavras_pdf_mupdf(const std::string& pdf_path);

/// Writes the dump of engine A's words to `output_path` and prints its message.
/// `paginas` absent or 0: all pages; negative is a bug (std::logic_error). Throws erro on an
/// unreadable PDF or when the output file cannot be created or written; then prints nothing.
void dump_texto_layout(const std::string& pdf_path,
                       const std::string& output_path = "dump_bruto.txt",
                       std::optional<int> paginas = std::nullopt);
/// Writes the dump of MuPDF's words, sorted by (top rounded to a whole number, halves to
/// even; x0), MuPDF's order kept on ties, and prints its message.
/// `paginas` and failures as dump_texto_layout.
void dump_texto_bruto_mupdf(const std::string& pdf_path,
                            const std::string& output_path = "dump_bruto_mupdf.txt",
                            std::optional<int> paginas = std::nullopt);

}  // namespace velmora::pdf_utils
