#pragma once

// The declaration as one job: the paying body, the rate table and the result workbooks read;
// the R-4020 events built and checked against the official schema; then, signed or not, the
// events, their batches, the list of what was not declared and the suppliers' statements
// written under "resultados/reinf". Every front end (the command, the window) runs these
// two steps, with the certificate's password asked for in between.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/pastas.h"
#include "correspondencia/gerar_percentuais.h"
#include "reinf/assinatura.h"
#include "reinf/contribuinte.h"
#include "reinf/lote.h"
#include "reinf/r4020.h"

namespace velmora::declaracao {

/// The folder, inside the results folder, where everything is written: one folder per
/// competência ("AAAA-MM") with the events and batches, one per year ("AAAA") with the
/// statements, and the list of what is not declared.
inline const std::string SUBPASTA = "reinf";
/// Where everything is written by default: "resultados/reinf".
inline const std::string PASTA = pastas::RESULTADOS + "/" + SUBPASTA;
/// The log's line when the events are written unsigned.
inline const std::string SEM_ASSINATURA =
    "EFD-Reinf: eventos sem assinatura; assine-os no programa de transmissão";

/// Receives the log's lines as they are made.
using registro = std::function<void(const std::string&)>;

/// What to declare.
struct pedido {
    std::vector<std::string> planilhas;  ///< result workbooks
    std::string contribuinte = contribuinte::ARQUIVO;
    /// The body, when it is given as it stands (the window's fields); else read from
    /// `contribuinte`.
    std::optional<contribuinte::orgao> orgao;
    std::string percentuais = gerar_percentuais::PERCENTUAIS_FILE;
    r4020::relogio relogio;  ///< the time of the events' ids; the local time when empty
    /// The results folder; everything goes into its SUBPASTA.
    std::string pasta_resultados = pastas::RESULTADOS;
    /// Whether the suppliers' annual statements are made too (a month declared in the middle
    /// of the year may leave them for later: they take every month from its summary).
    bool comprovantes = true;
};

/// Everything read and built, nothing written yet.
struct preparo {
    std::string pasta_resultados;
    contribuinte::orgao orgao;
    r4020::montagem montagem;
    std::vector<lote::evento_xml> eventos;  ///< unsigned, in the order of montagem.eventos
    bool comprovantes = true;               ///< as asked
};

/// Reads the body, the rate table and every workbook, builds the events and checks each one,
/// with an empty signature in place, against the schema of R-4020. Logs a warning for a
/// workbook made with another rate table (another SHA-256) and lists what is not declared.
/// Throws erro when anything cannot be read, the same workbook or two workbooks of the same
/// input are given, or an event does not pass the schema.
preparo preparar(const pedido& p, const registro& log);

/// What gravar wrote.
struct gravacao {
    std::size_t eventos = 0;
    std::size_t competencias = 0;
    std::size_t lotes = 0;
    std::size_t nao_declarados = 0;  ///< rows of "nao-declarados.csv"
    std::size_t comprovantes = 0;    ///< suppliers' annual statements
    double ir = 0.0;                 ///< the sum of vlrIR of every event
    bool assinados = false;
    std::vector<std::string> arquivos;  ///< every file written, in order
};

/// Signs every event with `c` (none: unsigned), checks each signed event and each batch
/// against its schema, makes the annual statements of every year touched (its other months
/// from their "resumo.xlsx") when they are asked for, then writes: each competência's folder anew
/// (events "R-4020-{cnpj}.xml", batches "lote-{n}.xml" and "resumo.xlsx"; a folder written before
/// for that month is replaced whole, so no stale event stays), each year's folder of statements
/// "comprovante-{cnpj}.pdf" anew, "nao-declarados.csv", and ends the log with the counts.
/// Nothing is written when signing, checking or making a statement fails. Throws erro.
gravacao gravar(const preparo& p, const assinatura::certificado* c, const registro& log);

/// "R-4020-{cnpj}.xml".
std::string nome_do_evento(const r4020::evento& e);

}  // namespace velmora::declaracao
