#pragma once

// The processing run's object, whose posting operations tests drive directly and whose
// clocks they replace. Not part of the module's contract.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "execucao/entrada.h"
#include "execucao/processamento.h"

namespace velmora::processamento {

/// One processing run; lives on the worker thread.
class execucao {
public:
    /// The monotonic clock that the run's elapsed seconds are read from.
    using cronometro = std::function<std::chrono::steady_clock::time_point()>;

    /// `relogio` gives the local time as "HH:MM:SS" and `agora` the elapsed-time clock
    /// (hora_local and std::chrono::steady_clock when empty; tests give fixed ones).
    explicit execucao(estado_compartilhado& estado, std::function<std::string()> relogio = {},
                      cronometro agora = {});

    /// The run itself: every input in order, then the closing line, the status
    /// "Concluído!", the flag cleared and the done message. Never throws for input errors.
    resumo_execucao _processar_thread(const std::vector<std::string>& pdfs,
                                      const std::string& pct_path);

    /// Reads remembered decisions from `caminho` instead of "correspondencias.xlsx" beside
    /// the rate table.
    void usar_correspondencias(std::string caminho) {
        m_config.correspondencias = std::move(caminho);
    }
    /// The whole set-up of the run: the correspondences and the results folder.
    void configurar(configuracao c) { m_config = std::move(c); }
    /// Told (pages done, pages) as a PDF's pages are read, just before the run looks for a
    /// cancel request there: a test asks for one at a page of its choosing.
    void ao_ler_pagina(std::function<void(std::size_t, std::size_t)> f) {
        m_ao_ler_pagina = std::move(f);
    }

    /// Puts one message on the queue.
    void _enqueue(std::string msg);
    /// Posts a log line: the current time and `msg`.
    void _log(const std::string& msg);
    /// Posts the fraction current/total (0 when total is 0) and, when not empty, a status.
    void _set_progress(std::size_t current, std::size_t total, const std::string& status = {});
    /// Posts the fraction `fracao` of the run within an input, when it moves the bar forward
    /// by a thousandth or more from the last fraction posted; never a smaller one.
    void _avancar(double fracao);

private:
    void _log_extracao(const entrada::resultado_entrada& r);
    void _log_resultado(const entrada::resultado_entrada& r);

    estado_compartilhado& m_estado;
    std::function<std::string()> m_relogio;
    cronometro m_agora;
    configuracao m_config;
    std::function<void(std::size_t, std::size_t)> m_ao_ler_pagina;
    double m_fracao = 0.0;  ///< the largest fraction posted in this run
};

}  // namespace velmora::processamento
