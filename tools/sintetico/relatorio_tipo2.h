#pragma once

// Synthetic payment-movements reports: fictitious creditors in blocks that run over pages,
// with the creditor header repeated at the top of every page, allocation lines, dated
// transactions (some wrapped onto a second line), notes and printed totals. Deterministic:
// the same options give the same report, byte for byte.

#include <cstdint>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "pdf_sintetico.h"

namespace velmora::sintetico {

struct opcoes_tipo2 {
    int paginas = 3;
    int linhas_por_pagina = 50;  ///< body lines per page, below the page heading
    int credores = 0;            ///< 0: about three for every ten pages, at least 6
    std::uint64_t semente = 2021;
    double top_rodape = 812.0;  ///< the footer's top, or just below the last body line
};

/// A report and what reading it must give.
struct relatorio_tipo2 {
    std::vector<pagina> paginas;
    /// The report's text as engine A lines: each visual line's texts by x, joined by blanks.
    std::vector<std::string> linhas;
    /// What a correct extraction returns: records, printed totals (summed in report order)
    /// and the synthetic CNPJs. One early creditor has no CNPJ (its block kept within one
    /// page, its first transaction before any allocation line); a later one is an
    /// individual with a CPF and contributes nothing.
    resultado_extracao esperado;
};

/// Builds the report. Throws std::invalid_argument on options it cannot satisfy.
relatorio_tipo2 gerar_relatorio_tipo2(const opcoes_tipo2& opcoes = {});

/// Builds the report and writes it as a PDF at `caminho`; returns what reading it must give.
resultado_extracao gravar_relatorio_tipo2(const std::string& caminho,
                                          const opcoes_tipo2& opcoes = {});

}  // namespace velmora::sintetico
