#pragma once

// The document pipeline: one PDF report to an extraction result held as a records table
// (layout detection, line engine, extractor, supplier workbook, diagnostics); and the
// spreadsheet entry.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "base/pastas.h"
#include "base/re.h"
#include "extracao/extrator_linhas.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::pipeline {

/// Message of the detection error.
inline constexpr const char* ERRO_DETECCAO =
    "Não foi possível identificar o tipo do PDF. Verifique se o arquivo segue um dos formatos "
    "suportados.";

/// Message of a PDF without any text on any page (scanned pages, text drawn as outlines).
inline constexpr const char* ERRO_SEM_TEXTO =
    "O PDF não contém texto (páginas digitalizadas ou texto convertido em curvas).";

/// The warning for a PDF that MuPDF had to repair to read. Every page it lists was read
/// whole, but a file rebuilt from what was found in it may still differ from what was
/// printed (an earlier version of a page kept in the file, say): the printed totals show it.
inline const std::string PDF_REPARADO = "o PDF estava danificado e foi reparado; confira os totais";
/// "AVISO: " and PDF_REPARADO, as the log says it.
inline const std::string AVISO_REPARADO = "AVISO: " + PDF_REPARADO;

/// "AVISO: {n} caractere(s) sem correspondência de texto no PDF; confira nomes e serviços":
/// the warning for a PDF whose text holds `n` characters without a text value.
std::string aviso_sem_texto(std::size_t n);

/// The line engines of pdf_utils: A (extrair_linhas_pdf_layout), B (extrair_linhas_pdf_mupdf).
enum class motor { layout, mupdf };

/// One supported PDF layout.
struct leiaute {
    int tipo;               ///< the layout's number, printed and used for dispatch
    re::padrao assinatura;  ///< searched anywhere in a line of engine A, case-insensitively
    motor motor_linhas;     ///< the engine whose lines the extractor reads
    /// The layout's extractor over a line list, with the diagnostic flag.
    resultado_extracao (*extrator)(const std::vector<std::string>& linhas, bool debug);
    /// The same extractor, fed one line at a time (with the diagnostic flag).
    std::unique_ptr<extrator_linhas::extrator> (*novo_extrator)(bool debug);
};

/// The supported layouts in ascending type number: the order in which detection tries them
/// on every line.
std::span<const leiaute> leiautes();

/// The layout type of a document from its first 50 engine A lines; throws erro
/// (ERRO_DETECCAO) when none of them holds a signature.
int detectar_tipo_pdf(const std::vector<std::string>& linhas);
/// The same over an explicit table, tried in its order: the earliest line that holds any
/// signature decides, and within a line the first row found.
int detectar_tipo_pdf(const std::vector<std::string>& linhas, std::span<const leiaute> tabela);

/// A document's layout and the lines its extractor reads.
struct leitura_pdf {
    int tipo = 0;
    std::vector<std::string> linhas;
    int paginas = 0;        ///< the document's pages
    int paginas_ocr = 0;    ///< of those, the pages without text read from their image by OCR
    bool reparado = false;  ///< MuPDF had to repair the file to read it
};

/// Reads a PDF for processar_pdf with the document opened once: engine A reads pages only
/// until detection has its 50 lines (scanned pages read by OCR a few at once), then the
/// layout's engine reads what it still needs. The type is detectar_tipo_pdf over
/// extrair_linhas_pdf_layout and the lines are the layout's engine over the whole document,
/// exactly. Throws erro as those do; a layout that is not recognised fails before any page
/// after detection's is read, and a document without a word on any page fails with
/// ERRO_SEM_TEXTO instead of the detection error.
leitura_pdf ler_pdf(const std::string& pdf_path);

/// The sheet "Fornecedores" of the supplier workbook: the records table, "#,##0.00" on the
/// VALOR cells that hold a value, every column as wide as its longest text plus 4.
xlsx::aba aba_fornecedores(const tabela& registros);

/// Told (pages of the final reading done, pages of the document) as a document's pages are
/// read; calls never overlap and their first number never goes down, though two readers
/// may call it from two threads.
using progresso_paginas = std::function<void(std::size_t lidas, std::size_t total)>;

/// Reads, detects and extracts one PDF, each contribution with its page; with `save_excel`
/// writes the supplier workbook ("Fornecedores", then "Origem"). With `debug`, writes both
/// word dumps (limited to `dump_paginas` pages) and the trace. Counts the text's characters
/// without a text value (U+FFFD) into the result and prints aviso_sem_texto when there are
/// any; prints AVISO_REPARADO for a file MuPDF had to repair. `progresso`, when given, is
/// told of every page read, and before each page read for layout detection (with 0 pages
/// done). The supplier workbook goes into `pasta`, made
/// before the document is read, also without `save_excel`. Errors of the readers, the
/// extractor, the writer and `progresso` pass through unchanged.
resultado_tabela processar_pdf(const std::string& pdf_path, bool debug = false,
                               std::optional<int> dump_paginas = std::nullopt,
                               bool save_excel = true, const progresso_paginas& progresso = {},
                               const std::string& pasta = pastas::RESULTADOS);

/// processar_pdf over every "*.pdf" directly in `pasta_pdfs`, by name; a failure is printed
/// and the batch goes on. Maps file name to records table for the documents that succeeded.
/// Throws erro when the folder cannot be listed.
std::map<std::string, tabela> processar_pdf_batch(const std::string& pasta_pdfs, bool debug = false,
                                                  std::optional<int> dump_paginas = std::nullopt);

/// The expense spreadsheet at `excel_path` as a records table (empty totals and set).
resultado_tabela processar_excel(const std::string& excel_path);

/// The extraction command: processar_pdf on "files/PAGAMENTOS 2021.pdf" with diagnostics
/// and the supplier workbook.
void executar_extracao();

}  // namespace velmora::pipeline
