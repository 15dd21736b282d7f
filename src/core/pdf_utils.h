#pragma once

// PDF text as a line list, by two engines over MuPDF's structured text, and word dumps.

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

/// Engine A's line assembly for the words of one page, in the layout reader's order.
std::vector<std::string> montar_linhas_layout(const std::vector<palavra_layout>& palavras);
/// Engine B's line assembly for the words of one page, in MuPDF's order (sorted here).
std::vector<std::string> montar_linhas_mupdf(const std::vector<palavra_mupdf>& palavras);

/// The document's line list by engine A. Throws erro when the file cannot be read as a PDF.
std::vector<std::string> extrair_linhas_pdf_layout(const std::string& pdf_path);
/// The document's line list by engine B. Throws erro when the file cannot be read as a PDF.
std::vector<std::string> extrair_linhas_pdf_mupdf(const std::string& pdf_path);

/// Writes the dump of engine A's words to `output_path` and prints its message.
/// `paginas` absent or 0: all pages. Throws erro on an unreadable PDF or output file.
void dump_texto_layout(const std::string& pdf_path,
                       const std::string& output_path = "dump_bruto.txt",
                       std::optional<int> paginas = std::nullopt);
/// Writes the dump of MuPDF's words (sorted as engine B sorts them) and prints its message.
void dump_texto_bruto_mupdf(const std::string& pdf_path,
                            const std::string& output_path = "dump_bruto_mupdf.txt",
                            std::optional<int> paginas = std::nullopt);

}  // namespace velmora::pdf_utils
