#pragma once

// Synthetic positional supplier reports: fictitious suppliers in blocks that run over pages
// ("Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90"), the header repeated at the top of
// every page a block runs on to, allocation lines that carry the description of the
// transaction below them, dated transactions, notes and printed totals. Deterministic: the
// same options give the same report, byte for byte.
//
// Like the reports it imitates, its pages carry overlapping text streams: the code column of a
// transaction line is drawn last, after the amount, and a description too long for its column
// runs under it. A reader that groups characters by position (engine A) interleaves the two
// into garbled words there; MuPDF keeps each text object's characters together, so engine B
// reads clean words. The page heading sets three font sizes on one baseline, so their tops
// step down 1.6 points at a time: engine B keeps it one line, engine A makes it two (the page
// number "Página 1 de 3" on its own).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "pdf_sintetico.h"

namespace velmora::sintetico {

struct opcoes_tipo1 {
    int paginas = 3;
    int linhas_por_pagina = 50;  ///< body lines per page, below the page heading
    int fornecedores = 0;        ///< 0: three for every two pages, at least 6
    std::uint64_t semente = 2021;
    double top_rodape = 812.0;  ///< the footer's top, or just below the last body line
    /// false: a transaction whose description would run into the source code column is
    /// printed without that code, so that no text lies over another (a page that OCR can read).
    bool sobreposicoes = true;
};

/// A report and what reading it must give.
struct relatorio_tipo1 {
    std::vector<pagina> paginas;
    /// The report's text as engine B lines: each visual line's words in order of their left
    /// edge, joined by blanks.
    std::vector<std::string> linhas;
    /// Indices into `linhas` of the lines whose texts overlap (a long description under the
    /// code column): engine A's words differ from engine B's there, and only there (the page
    /// headings aside, which engine A splits).
    std::vector<std::size_t> sobrepostas;
    /// What a correct extraction of `linhas` returns: records, printed totals (summed in
    /// report order) and the synthetic CNPJs. The first supplier has a CNPJ (its header opens
    /// page 1); with 4 or more suppliers the 2nd has noise in its tax id column, the 3rd is an
    /// individual with a CPF and contributes nothing, the 4th has nothing after "CNPJ/CPF".
    resultado_extracao esperado;
};

/// Builds the report. Throws std::invalid_argument on options it cannot satisfy.
relatorio_tipo1 gerar_relatorio_tipo1(const opcoes_tipo1& opcoes = {});

/// Builds the report and writes it as a PDF at `caminho`; returns what reading it must give.
resultado_extracao gravar_relatorio_tipo1(const std::string& caminho,
                                          const opcoes_tipo1& opcoes = {});

}  // namespace velmora::sintetico
