#pragma once

// The document pipeline: one PDF report to an extraction result held as a records table
// (layout detection, line engine, extractor, supplier workbook, diagnostics); and the
// spreadsheet entry.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modelo.h"

namespace velmora::pipeline {

/// Message of the detection error.
inline constexpr const char* ERRO_DETECCAO =
    "Não foi possível identificar o tipo do PDF. Verifique se o arquivo segue um dos formatos "
    "suportados.";

/// The layout type of a document from its first 50 engine A lines; throws erro
/// (ERRO_DETECCAO) when none of them holds a signature.
int detectar_tipo_pdf(const std::vector<std::string>& linhas);

/// "resultados/{stem}.xlsx"; creates "resultados" when missing (throws erro when it cannot).
std::string _output_path(const std::string& pdf_path);

/// Reads, detects and extracts one PDF; with `save_excel` writes the supplier workbook.
/// With `debug`, writes both word dumps (limited to `dump_paginas` pages) and the trace.
resultado_tabela processar_pdf(const std::string& pdf_path, bool debug = false,
                               std::optional<int> dump_paginas = std::nullopt,
                               bool save_excel = true);

/// processar_pdf over every "*.pdf" directly in `pasta_pdfs`, by name; a failure is printed
/// and the batch goes on. Maps file name to records table for the documents that succeeded.
std::map<std::string, tabela> processar_pdf_batch(const std::string& pasta_pdfs,
                                                  bool debug = false,
                                                  std::optional<int> dump_paginas = std::nullopt);

/// The expense spreadsheet at `excel_path` as a records table (empty totals and set).
resultado_tabela processar_excel(const std::string& excel_path);

/// The extraction command: processar_pdf on "files/PAGAMENTOS 2021.pdf" with diagnostics
/// and the supplier workbook.
void executar_extracao();

}  // namespace velmora::pipeline
