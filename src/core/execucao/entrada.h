#pragma once

// One input's whole journey: the extraction of a PDF report or an expense spreadsheet,
// matching against the rate table, the remembered decisions, the OCR marks, the
// reconciliation with the printed totals, and the result workbook with its PDF summary. The
// processing run sequences inputs through it; what happened comes back as one value.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/modelo.h"
#include "base/pastas.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/marcas_ocr.h"
#include "extracao/pipeline.h"
#include "resultado/conferencia.h"
#include "resultado/resultado.h"

namespace velmora::entrada {

/// What every input of a run shares, read once.
struct contexto {
    tabela percentuais;                      ///< the rate table
    std::string nome_percentuais;            ///< its file name, as "Informações" shows it
    std::string sha256_percentuais;          ///< its digest
    correspondencias::registro registradas;  ///< the remembered decisions
    std::string nome_correspondencias;    ///< their workbook's file name; empty when none was read
    std::string sha256_correspondencias;  ///< its digest
};

/// The rate table at `pct_path` with its name and digest, and no remembered decisions.
/// Throws erro as leitor_planilha::ler_tabela and sha256::de_arquivo do.
contexto ler_contexto(const std::string& pct_path);

/// Names the correspondences workbook at `caminho` in `ctx`, with its digest, when it exists
/// (an absent one names nothing); a file that cannot be read for its digest is left unnamed.
void identificar_correspondencias(contexto& ctx, const std::string& caminho);

/// Everything that happened to one input.
struct resultado_entrada {
    std::string caminho;    ///< the input, as given
    bool planilha = false;  ///< an expense spreadsheet; else a PDF report
    // The extraction.
    std::size_t registros = 0;             ///< records extracted
    std::optional<std::size_t> paginas;    ///< a PDF's pages
    std::size_t paginas_ocr = 0;           ///< of those, the pages read by OCR
    std::size_t caracteres_sem_texto = 0;  ///< characters without a text value (U+FFFD)
    bool pdf_reparado = false;             ///< a PDF MuPDF had to repair to read
    std::size_t sem_data = 0;              ///< amounts paid without a payment date
    /// What is out of the calculation, summed: the payments (the printed totals listed there
    /// are no payments and count in none of the sums) and those of individuals and of lines
    /// without an identified supplier.
    struct fora {
        std::size_t lancamentos = 0;  ///< rows listed, printed totals included
        double soma = 0.0, pessoa_fisica = 0.0, sem_credor = 0.0;
    } fora;
    /// Headers that could not be read (page and line from 1): the supplier before stays
    /// current, so what follows may be another's.
    std::vector<std::pair<std::size_t, std::size_t>> cabecalhos_ilegiveis;
    /// The grand total the report prints, and everything read against it: the records' sum
    /// and the payments out of the calculation; none without a grand total.
    std::optional<double> total_geral_impresso, total_geral_lido;
    // Matching and the reconciliation.
    std::size_t registradas_aplicadas = 0;  ///< records given a remembered decision
    marcas_ocr::marcados marcados;          ///< records marked as read by OCR
    fuzzy::contagens correspondencia;       ///< the matched table's counts
    conferencia::contagens conferencia;     ///< the reconciliation's statuses
    /// What the result workbook and its summary were written from. Its tables are handed to
    /// the writer and let go as each sheet is written, unless `manter_tabelas` was asked.
    resultado::conteudo conteudo;
    resultado::gravacao gravado;  ///< the files written, and the DARF summary
};

/// How one input is handled, and what its journey tells as it goes.
struct opcoes {
    /// The result workbook's name in the results folder; empty: "{stem}_irrf.xlsx".
    std::string nome_planilha;
    /// The folder the result workbook and its summary are written into.
    std::string pasta_resultados = pastas::RESULTADOS;
    /// Told of the pages read of a PDF (see pipeline::progresso_paginas).
    pipeline::progresso_paginas paginas;
    /// Told once the input is read, before matching, with what is known by then: the
    /// extraction's fields of the value (the rest is still empty).
    std::function<void(const resultado_entrada&)> extraida;
    /// Keep the tables written in the value (a copy of them is written).
    bool manter_tabelas = false;
};

/// The journey of the input at `caminho`: a suffix ".xlsx" or ".xls" (in any case) is an
/// expense spreadsheet, anything else a PDF report; its result workbook and summary are
/// written into `o.pasta_resultados`. Throws erro when the input cannot be read, matched or
/// written; an earlier result of the same name is then left as it was.
resultado_entrada processar(const std::string& caminho, const contexto& ctx, const opcoes& o = {});

/// Whether `caminho` names an expense spreadsheet (suffix ".xlsx" or ".xls", in any case).
bool e_planilha(const std::string& caminho);

}  // namespace velmora::entrada
