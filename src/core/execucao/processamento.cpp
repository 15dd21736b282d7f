#include "execucao/processamento.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <set>
#include <thread>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/pastas.h"
#include "base/saida.h"
#include "base/texto.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "execucao/entrada.h"
#include "execucao/processamento_interno.h"
#include "extracao/pipeline.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/resultado.h"

namespace velmora::processamento {

namespace {

const std::string RECUO = "       ";

// Of one input's share of the bar, the part that reading its pages fills; matching and
// writing fill the rest when the input is done.
constexpr double PARTE_LEITURA = 0.9;
// The smallest move of the bar within an input that is posted.
constexpr double PASSO_MINIMO = 0.001;

// Code points of an error message in the log; longer ones are cut.
constexpr std::size_t MAX_MENSAGEM = 600;

std::string dois_digitos(int v) {
    std::string t = std::to_string(v);
    return t.size() < 2 ? "0" + t : t;
}

// What the log says of a failure: the message of a user-facing error as it stands; for
// anything else, the best short Portuguese text there is.
// NOTE: a message may quote a file name or a cell; the modules that build it make those
// safe, and the run makes the whole message safe once more, so that no text from an input
// can break a log line or forge one.
std::string mensagem_de(const std::exception& e) {
    if (dynamic_cast<const erro*>(&e)) return texto::seguro(e.what(), MAX_MENSAGEM);
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "memória insuficiente para processar o arquivo.";
    return "falha interna: " + texto::seguro(e.what(), MAX_MENSAGEM);
}

// The decisions remembered beside the rate table, read once per run. A workbook that cannot
// be read is told in one line and left as it is; the run goes on without it.
correspondencias::registro ler_correspondencias(execucao& x, const std::string& caminho,
                                                const tabela& percentuais) {
    correspondencias::registro r;
    try {
        r = correspondencias::ler(caminho);
    } catch (const std::exception& e) {
        x._log("AVISO: correspondências registradas não aplicadas: " + mensagem_de(e));
        return {};
    }
    for (const auto& servico : r.marcadores_ignorados)
        x._log("AVISO: correspondência registrada ignorada: \"" + texto::seguro(servico) +
               "\" não descreve um serviço; cada registro sem descrição é revisado à parte.");
    for (const auto& servico : correspondencias::descartar_ausentes(r, percentuais))
        x._log("AVISO: correspondência registrada ignorada: o serviço canônico \"" + servico +
               "\" não está na tabela de percentuais.");
    return r;
}

// Thrown out of the page reader when the user asked the run to stop: not an error, and not
// an std::exception, so that nothing on its way takes it for one.
struct cancelamento {
    std::size_t lidas = 0, paginas = 0;
};

}  // namespace

std::string status_pagina(std::size_t k, std::size_t n) {
    return "Lendo página " + std::to_string(k) + " de " + std::to_string(n);
}

void fila_mensagens::colocar(std::string msg) {
    {
        std::lock_guard<std::mutex> trava(m_mutex);
        m_itens.push_back(std::move(msg));
    }
    m_cv.notify_one();
}

std::optional<std::string> fila_mensagens::tentar_retirar() {
    std::lock_guard<std::mutex> trava(m_mutex);
    if (m_itens.empty()) return std::nullopt;
    std::string r = std::move(m_itens.front());
    m_itens.pop_front();
    return r;
}

std::optional<std::string> fila_mensagens::retirar(std::chrono::milliseconds espera) {
    std::unique_lock<std::mutex> trava(m_mutex);
    if (!m_cv.wait_for(trava, espera, [&] { return !m_itens.empty(); })) return std::nullopt;
    std::string r = std::move(m_itens.front());
    m_itens.pop_front();
    return r;
}

std::string hora_local() {
    const std::time_t agora = std::time(nullptr);
    std::tm t{};
    localtime_r(&agora, &t);
    return dois_digitos(t.tm_hour) + ":" + dois_digitos(t.tm_min) + ":" + dois_digitos(t.tm_sec);
}

execucao::execucao(estado_compartilhado& estado, std::function<std::string()> relogio,
                   cronometro agora)
    : m_estado(estado),
      m_relogio(relogio ? std::move(relogio) : hora_local),
      m_agora(agora ? std::move(agora) : [] { return std::chrono::steady_clock::now(); }) {}

void execucao::_enqueue(std::string msg) {
    m_estado.msg_queue.colocar(std::move(msg));
}

void execucao::_log(const std::string& msg) {
    _enqueue("[" + m_relogio() + "]  " + msg);
}

void execucao::_set_progress(std::size_t current, std::size_t total, const std::string& status) {
    const double fracao =
        total == 0 ? 0.0 : static_cast<double>(current) / static_cast<double>(total);
    m_fracao = std::max(m_fracao, fracao);
    _enqueue(PREFIXO_PROGRESSO + numeros::curto(fracao));
    if (!status.empty()) _enqueue(PREFIXO_STATUS + status);
}

void execucao::_avancar(double fracao) {
    // A thousand steps are finer than any bar is wide; smaller moves are not worth a message,
    // and a move back (a page read twice) is never posted.
    if (fracao < m_fracao + PASSO_MINIMO) return;
    m_fracao = fracao;
    _enqueue(PREFIXO_PROGRESSO + numeros::curto(fracao));
}

// The log lines of an input once it is read.
void execucao::_log_extracao(const entrada::resultado_entrada& r) {
    _log(RECUO + std::to_string(r.registros) + " registros extraídos");
    // What the records leave out is told, never dropped without a word.
    if (r.fora.lancamentos > 0)
        _log(RECUO + "Fora do cálculo: " + std::to_string(r.fora.lancamentos) +
             " lançamento(s), R$ " + numeros::formatar_br(r.fora.soma) + " (pessoa física: R$ " +
             numeros::formatar_br(r.fora.pessoa_fisica) + "; sem credor identificado: R$ " +
             numeros::formatar_br(r.fora.sem_credor) + ")");
    if (!r.cabecalhos_ilegiveis.empty()) {
        const auto& [pagina, linha] = r.cabecalhos_ilegiveis.front();
        _log(RECUO + "AVISO: " + std::to_string(r.cabecalhos_ilegiveis.size()) +
             " cabeçalho(s) de credor não reconhecido(s) (o primeiro na página " +
             std::to_string(pagina) + ", linha " + std::to_string(linha) +
             "); os lançamentos seguintes ficaram com o credor anterior: confira");
    }
    if (r.paginas_ocr > 0)
        _log(RECUO + "Páginas lidas por OCR: " + std::to_string(r.paginas_ocr) + " de " +
             std::to_string(r.paginas.value_or(0)));
    if (r.caracteres_sem_texto > 0) _log(RECUO + pipeline::aviso_sem_texto(r.caracteres_sem_texto));
    if (r.pdf_reparado) _log(RECUO + pipeline::AVISO_REPARADO);
    // Such amounts reach no month of sheet "Mensal": the signer must date them by hand.
    if (r.sem_data > 0)
        _log(RECUO + "AVISO: " + std::to_string(r.sem_data) +
             " valor(es) sem data de pagamento; não entram na competência");
    _log(RECUO + "Calculando IR (fuzzy match)...");
}

// The log lines of an input once its result is written.
void execucao::_log_resultado(const entrada::resultado_entrada& r) {
    const fuzzy::contagens& c = r.correspondencia;
    _log(RECUO + "Match: " + std::to_string(c.casadas()) + "/" + std::to_string(c.linhas) +
         "  |  Revisão: " + std::to_string(c.revisao));
    if (r.registradas_aplicadas > 0)
        _log(RECUO +
             "Correspondências registradas aplicadas: " + std::to_string(r.registradas_aplicadas));
    _log(RECUO + "IR total: R$ " + numeros::formatar_br(c.irrf));
    // The IR total leaves out what has no canonical service: say how much that is.
    if (c.sem_correspondencia > 0)
        _log(RECUO + "Sem correspondência: " + std::to_string(c.sem_correspondencia) +
             " registro(s), base R$ " + numeros::formatar_br(r.gravado.totais.base_sem_par) +
             " sem IR calculado");
    const conferencia::contagens& n = r.conferencia;
    _log(RECUO + "Conferência: " + std::to_string(n.ok) + " OK | " + std::to_string(n.divergentes) +
         " divergente(s) | " + std::to_string(n.sem_total) + " sem total");
    if (r.total_geral_impresso)
        _log(RECUO + "Total geral: R$ " + numeros::formatar_br(*r.total_geral_impresso) +
             " impresso, R$ " + numeros::formatar_br(*r.total_geral_lido) + " lido (" +
             n.total_geral + ")");
    _log(RECUO + "Salvo: " + texto::seguro(texto::nome_arquivo(r.gravado.planilha)));
    _log(RECUO + "Resumo: " + texto::seguro(texto::nome_arquivo(r.gravado.resumo)));
}

resumo_execucao execucao::_processar_thread(const std::vector<std::string>& pdfs,
                                            const std::string& pct_path) {
    // The pipeline's own progress lines would reach standard output; the run logs its own.
    saida::silencio silencio;
    m_fracao = 0.0;
    resumo_execucao resumo;
    resumo.total = pdfs.size();

    entrada::contexto ctx;
    try {
        ctx = entrada::ler_contexto(pct_path);
    } catch (const std::exception& e) {
        // Nothing can be matched without the rate table: say so, and give the window back.
        resumo.percentuais_ilegiveis = true;
        _log("ERRO ao ler o arquivo de percentuais: " + mensagem_de(e));
        _set_progress(0, resumo.total, "Falhou: arquivo de percentuais ilegível");
        m_estado.processing = false;
        _enqueue(MSG_FIM);
        return resumo;
    }
    const std::string& caminho_correspondencias = m_config.correspondencias.empty()
                                                      ? correspondencias::caminho_padrao(pct_path)
                                                      : m_config.correspondencias;
    ctx.registradas = ler_correspondencias(*this, caminho_correspondencias, ctx.percentuais);
    entrada::identificar_correspondencias(ctx, caminho_correspondencias);

    const auto inicio = m_agora();
    std::set<std::string> nomes_usados;
    std::size_t concluidas = 0;  // inputs whose steps ran to their end, well or not
    const auto falhou = [&](std::size_t k, const std::string& mensagem) {
        _log(RECUO + "ERRO: " + mensagem);
        _enqueue(PREFIXO_FALHA + std::to_string(k) + ":" + mensagem);
    };
    for (std::size_t k = 1; k <= resumo.total; ++k) {
        if (m_estado.cancelar) {
            resumo.cancelada = true;
            break;
        }
        const std::string& caminho = pdfs[k - 1];
        // The file name is outside text: it reaches the log and the status made safe.
        const std::string nome = texto::seguro(texto::nome_arquivo(caminho));
        _log("[" + std::to_string(k) + "/" + std::to_string(resumo.total) + "] " + nome);
        const std::string status = "Processando " + nome + "...";
        _set_progress(k - 1, resumo.total, status);
        // NOTE: two readers may share a report; each ends the page it is on, so the pages
        // done when the run stops are the most ever told, not those of the first to stop.
        std::size_t lidas_ao_todo = 0;
        try {
            _log(RECUO + (entrada::e_planilha(caminho) ? "Extraindo dados do Excel..."
                                                       : "Extraindo dados do PDF..."));
            entrada::opcoes o;
            o.nome_planilha = resultado::nome_unico(caminho, nomes_usados);
            o.pasta_resultados = m_config.pasta_resultados;
            // Reading the pages is most of a report's time: the bar follows it and the status
            // counts the pages, so that a long report (or a scan, seconds a page) moves while
            // it is read. Between two pages is where a cancel request is heard.
            o.paginas = [this, k, total = resumo.total, status, &lidas_ao_todo,
                         ultima = std::size_t{0}](std::size_t lidas, std::size_t paginas) mutable {
                lidas_ao_todo = std::max(lidas_ao_todo, lidas);
                if (m_ao_ler_pagina) m_ao_ler_pagina(lidas, paginas);
                if (m_estado.cancelar) throw cancelamento{lidas_ao_todo, paginas};
                if (paginas == 0) return;
                const double parte = PARTE_LEITURA * static_cast<double>(std::min(lidas, paginas)) /
                                     static_cast<double>(paginas);
                _avancar((static_cast<double>(k - 1) + parte) / static_cast<double>(total));
                // The page being read; once the last is done, the input's own status again.
                const std::size_t pagina = lidas < paginas ? lidas + 1 : paginas + 1;
                if (pagina == ultima) return;
                ultima = pagina;
                _enqueue(PREFIXO_STATUS +
                         (pagina <= paginas ? status_pagina(pagina, paginas) : status));
            };
            o.extraida = [this](const entrada::resultado_entrada& r) { _log_extracao(r); };
            const entrada::resultado_entrada r = entrada::processar(caminho, ctx, o);
            // Only a name written is taken: a later input of the same stem may use a failed one's.
            nomes_usados.insert(o.nome_planilha);
            _log_resultado(r);
            _enqueue(PREFIXO_GRAVADO + std::to_string(k) + ":" + r.gravado.planilha);
            _enqueue(PREFIXO_A_REVISAR + std::to_string(k) + ":" +
                     std::to_string(r.correspondencia.a_revisar));
            if (r.conferencia.diverge()) {
                ++resumo.com_divergencias;
                const std::size_t n = r.conferencia.divergentes +
                                      (r.conferencia.total_geral == conferencia::STATUS_DIVERGENTE);
                _enqueue(PREFIXO_DIVERGENTE + std::to_string(k) + ":" + std::to_string(n));
            }
            resumo.a_revisar += r.correspondencia.a_revisar;
            resumo.gravadas.push_back({caminho, r.gravado.planilha, r.gravado.resumo});
            ++resumo.sucesso;
        } catch (const cancelamento& c) {
            // The input's workbook was not begun: nothing of it is on disk.
            resumo.cancelada = true;
            _log(RECUO + "CANCELADO após a leitura de " +
                 std::to_string(std::max(c.lidas, lidas_ao_todo)) + " de " +
                 std::to_string(c.paginas) + " página(s); nada foi gravado para este arquivo.");
            break;
        } catch (const std::exception& e) {
            falhou(k, mensagem_de(e));
        } catch (...) {
            falhou(k, "falha interna desconhecida.");
        }
        ++concluidas;
        _set_progress(k, resumo.total);
    }

    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(m_agora() - inicio).count();
    if (resumo.cancelada)
        _log("Processamento cancelado pelo usuário: " + std::to_string(resumo.total - concluidas) +
             " arquivo(s) não processado(s); os resultados já gravados foram mantidos.");
    _log("\nConcluído: " + std::to_string(resumo.sucesso) + "/" + std::to_string(resumo.total) +
         " PDF(s) em " + std::to_string(segundos) + "s");
    // A run in which some input failed, or that was cancelled, must not end looking like a
    // clean one.
    const std::size_t falhas = resumo.total - resumo.sucesso;
    // Nor a run cancelled, or whose totals do not agree: that is for a person to look at first.
    std::string situacao = "Concluído!";
    if (resumo.cancelada)
        situacao = "Cancelado: " + std::to_string(resumo.sucesso) + " de " +
                   std::to_string(resumo.total) + " arquivo(s) processado(s)";
    else if (falhas > 0)
        situacao = "Concluído com erros: " + std::to_string(falhas) + " de " +
                   std::to_string(resumo.total) + " arquivo(s) falharam";
    else if (resumo.com_divergencias > 0)
        situacao = "Concluído com divergências: " + std::to_string(resumo.com_divergencias) +
                   " arquivo(s) com totais que não conferem";
    _set_progress(resumo.total, resumo.total, situacao);
    m_estado.processing = false;
    _enqueue(MSG_FIM);
    return resumo;
}

resumo_execucao executar(estado_compartilhado& estado, const std::vector<std::string>& pdfs,
                         const std::string& pct_path, const configuracao& c) {
    execucao x(estado);
    x.configurar(c);
    return x._processar_thread(pdfs, pct_path);
}

void iniciar_em_segundo_plano(std::shared_ptr<estado_compartilhado> estado,
                              std::vector<std::string> pdfs, std::string pct_path, configuracao c) {
    std::thread([estado = std::move(estado), pdfs = std::move(pdfs), pct_path = std::move(pct_path),
                 c = std::move(c)] {
        executar(*estado, pdfs, pct_path, c);
    }).detach();
}

void encerrar_imediatamente(int status) noexcept {
    xlsx::descartar_temporarios();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace velmora::processamento
