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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::processamento {

/// Message kinds. A log line is "[HH:MM:SS]  text"; the others are these prefixes.
inline constexpr const char* PREFIXO_PROGRESSO = "__PROGRESS__:";
inline constexpr const char* PREFIXO_STATUS = "__STATUS__:";
inline constexpr const char* MSG_FIM = "__DONE__";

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

/// What the window and the worker share: the queue and the run-in-progress flag.
struct estado_compartilhado {
    fila_mensagens msg_queue;
    std::atomic<bool> processing{false};
};

/// How a run ended.
struct resumo_execucao {
    std::size_t total = 0;
    std::size_t sucesso = 0;
    bool percentuais_ilegiveis = false;  ///< the rate table could not be read: nothing ran
};

/// One processing run; lives on the worker thread.
class execucao {
public:
    /// `relogio` gives the local time as "HH:MM:SS" (replaceable in tests).
    explicit execucao(estado_compartilhado& estado, std::function<std::string()> relogio = {});

    /// The run itself: every input in order, then the closing line, the status
    /// "Concluído!", the flag cleared and the done message. Never throws for input errors.
    resumo_execucao _processar_thread(const std::vector<std::string>& pdfs,
                                      const std::string& pct_path);

    /// Reads remembered decisions from `caminho` instead of "correspondencias.xlsx" beside
    /// the rate table.
    void usar_correspondencias(std::string caminho) { m_correspondencias = std::move(caminho); }

    /// Puts one message on the queue.
    void _enqueue(std::string msg);
    /// Posts a log line: the current time and `msg`.
    void _log(const std::string& msg);
    /// Posts the fraction current/total (0 when total is 0) and, when not empty, a status.
    void _set_progress(std::size_t current, std::size_t total, const std::string& status = {});

private:
    estado_compartilhado& m_estado;
    std::function<std::string()> m_relogio;
    std::string m_correspondencias;
};

/// The local wall-clock time as "HH:MM:SS".
std::string hora_local();

/// Starts a run on a detached background thread (one that does not keep the program alive)
/// with its own copies of the inputs; the thread shares ownership of `estado`, so it never
/// outlives what it posts to. The caller sets `estado->processing` first.
void iniciar_em_segundo_plano(std::shared_ptr<estado_compartilhado> estado,
                              std::vector<std::string> pdfs, std::string pct_path);

}  // namespace velmora::processamento
