#pragma once

// The processing run: the job that the window's run button (or the `processar` command)
// starts on a worker thread. It reads the rate table once, then extracts, matches,
// reconciles and writes the result workbook of every input in turn, and tells what it
// does only through text messages on a queue.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/pastas.h"

namespace velmora::processamento {

/// Message kinds. A log line is "[HH:MM:SS]  text"; the others are these prefixes.
inline constexpr const char* PREFIXO_PROGRESSO = "__PROGRESS__:";
inline constexpr const char* PREFIXO_STATUS = "__STATUS__:";
inline constexpr const char* MSG_FIM = "__DONE__";
/// A result written: "__SAVED__:{k}:{workbook path}", k the input's place in the run from 1;
/// posted after the input's log lines, before its closing progress.
inline constexpr const char* PREFIXO_GRAVADO = "__SAVED__:";
/// The records left to review in that result: "__TO_REVIEW__:{k}:{n}", k as above; posted
/// right after its "__SAVED__" message, so that a caller need not read the workbook back.
inline constexpr const char* PREFIXO_A_REVISAR = "__TO_REVIEW__:";
/// An input that failed: "__FAILED__:{k}:{message}", k as above, posted right after its
/// "ERRO:" log line; the message is the one that line shows.
inline constexpr const char* PREFIXO_FALHA = "__FAILED__:";
/// An input whose totals do not agree: "__DIVERGENT__:{k}:{n}", n its suppliers (and grand
/// total) marked "DIVERGENTE"; posted right after its "__SAVED__" message.
inline constexpr const char* PREFIXO_DIVERGENTE = "__DIVERGENT__:";
/// The status while a PDF's pages are read: "Lendo página {k} de {n}".
std::string status_pagina(std::size_t k, std::size_t n);

/// A thread-safe first-in, first-out queue of text messages without a size limit.
class fila_mensagens {
public:
    /// Appends a message; never blocks.
    void colocar(std::string msg);
    /// The oldest message, without waiting; nullopt when the queue is empty.
    std::optional<std::string> tentar_retirar();
    /// The oldest message, waiting up to `espera` for one to arrive.
    std::optional<std::string> retirar(std::chrono::milliseconds espera);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_itens;
};

/// What the window and the worker share: the queue, the run-in-progress flag and the
/// request to cancel.
struct estado_compartilhado {
    fila_mensagens msg_queue;
    std::atomic<bool> processing{false};
    /// Set by whoever wants the run to stop (the window's "Cancelar"); the run looks at it
    /// between the pages of a PDF and between inputs, and stops there: the input being read
    /// writes nothing, what was written stays. Cleared by whoever starts the next run.
    std::atomic<bool> cancelar{false};
};

/// How a run is set up beyond its inputs and rate table.
struct configuracao {
    /// The correspondences workbook; empty: "correspondencias.xlsx" beside the rate table.
    std::string correspondencias;
    /// The folder the result workbooks and summaries are written into.
    std::string pasta_resultados = pastas::RESULTADOS;
};

/// One input's result as written.
struct gravada {
    std::string entrada;   ///< the input, as given
    std::string planilha;  ///< its result workbook, "resultados/{nome}"
    std::string resumo;    ///< its PDF summary
    bool operator==(const gravada&) const = default;
};

/// How a run ended.
struct resumo_execucao {
    std::size_t total = 0;
    std::size_t sucesso = 0;
    std::vector<gravada> gravadas;       ///< the results written, in input order
    bool percentuais_ilegiveis = false;  ///< the rate table could not be read: nothing ran
    bool cancelada = false;              ///< stopped at the user's request
    std::size_t com_divergencias = 0;    ///< results with a supplier or grand total "DIVERGENTE"
    std::size_t a_revisar = 0;           ///< records left to review over every result written
};

/// The run on the calling thread: every input in order (the bar moves as a PDF's pages are
/// read: (k − 1 + part)/total, never back), then the closing line, the status
/// "Concluído!" (or "Concluído com erros: {falhas} de {total} arquivo(s) falharam" when some
/// input failed, or "Cancelado: {sucesso} de {total} arquivo(s) processado(s)" when the run
/// was cancelled, else "Concluído com divergências: {n} arquivo(s) com totais que não
/// conferem" when some result has a total that does not agree), the flag cleared and the
/// done message. Results go into `c.pasta_resultados`; remembered decisions are read as `c`
/// says. Never throws for input errors.
resumo_execucao executar(estado_compartilhado& estado, const std::vector<std::string>& pdfs,
                         const std::string& pct_path, const configuracao& c = {});

/// The local wall-clock time as "HH:MM:SS".
std::string hora_local();

/// Starts a run on a detached background thread (one that does not keep the program alive)
/// with its own copies of the inputs; the thread shares ownership of `estado`, so it never
/// outlives what it posts to. The caller sets `estado->processing` first.
void iniciar_em_segundo_plano(std::shared_ptr<estado_compartilhado> estado,
                              std::vector<std::string> pdfs, std::string pct_path,
                              configuracao c = {});

/// Ends the program at once with `status`, for a program closed during a run: the temporary
/// files of the workbooks being written are removed, so no partial file stays behind, and
/// the C streams are flushed; no destructor runs, the worker thread being still at work.
[[noreturn]] void encerrar_imediatamente(int status) noexcept;

}  // namespace velmora::processamento
