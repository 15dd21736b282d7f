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

/// A word of engine B: MuPDF's word box (origin top left, y down) and its text.
struct palavra_mupdf {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    std::string texto;
};

/// A character of a page as engine A's layout reader takes it: its code point and the left,
/// right and top edges of its box (points, origin top left, y down).
struct caractere {
    char32_t c = 0;
    double x0 = 0.0, x1 = 0.0, top = 0.0;
};

/// Engine A's layout reader on one page's characters, given in content-stream order.
/// Lines: in order of top, a character joins the current line cluster when its top is at
/// most 3 below the cluster's first (highest) character, else it opens the next cluster.
/// Words: within a cluster by x0 (ties keep the order above), a blank ends a word and so
/// does a gap (next x0 minus previous x1) greater than 5. A word's top is the smallest top of
/// its characters. Words come cluster by cluster, top to bottom, each left to right.
std::vector<palavra_layout> palavras_layout(std::vector<caractere> caracteres);

/// Engine A's line assembly for the words of one page, in the layout reader's order.
std::vector<std::string> montar_linhas_layout(const std::vector<palavra_layout>& palavras);
/// Engine B's line assembly for the words of one page, in MuPDF's order (sorted here).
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
/// an image too large to read is an erro naming the page.
class documento_pdf {
public:
    /// Opens the document; throws erro as extrair_linhas_pdf_layout.
    explicit documento_pdf(const std::string& pdf_path);
    ~documento_pdf();
    documento_pdf(const documento_pdf&) = delete;
    documento_pdf& operator=(const documento_pdf&) = delete;

    /// The number of pages.
    int paginas() const;
    /// Appends engine A's lines of page `i` (from 0) to `linhas`; throws erro naming the
    /// page when it cannot be read, std::logic_error when there is no page `i`.
    void ler_linhas_layout(int i, std::vector<std::string>& linhas);
    /// Appends engine B's lines of page `i` to `linhas`; throws as ler_linhas_layout.
    void ler_linhas_mupdf(int i, std::vector<std::string>& linhas);
    /// The pages (from 0, ascending) that held no text but an image, read by OCR so far.
    std::vector<int> paginas_lidas_por_ocr() const;

private:
    struct impl;
    std::unique_ptr<impl> m;
};

/// The words of every page as engine A's reader yields them, page by page (diagnostics,
/// tests). Throws erro as extrair_linhas_pdf_layout.
std::vector<std::vector<palavra_layout>> palavras_pdf_layout(const std::string& pdf_path);
/// MuPDF's words of every page in MuPDF's order (not yet sorted), page by page.
std::vector<std::vector<palavra_mupdf>> palavras_pdf_mupdf(const std::string& pdf_path);

/// Writes the dump of engine A's words to `output_path` and prints its message.
/// `paginas` absent or 0: all pages; negative is a bug (std::logic_error). Throws erro on an
/// unreadable PDF or when the output file cannot be created or written; then prints nothing.
void dump_texto_layout(const std::string& pdf_path,
                       const std::string& output_path = "dump_bruto.txt",
                       std::optional<int> paginas = std::nullopt);
/// Writes the dump of MuPDF's words (sorted as engine B sorts them) and prints its message.
/// `paginas` and failures as dump_texto_layout.
void dump_texto_bruto_mupdf(const std::string& pdf_path,
                            const std::string& output_path = "dump_bruto_mupdf.txt",
                            std::optional<int> paginas = std::nullopt);

}  // namespace velmora::pdf_utils
