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
#include "base/sha256.h"
#include "base/texto.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/marcas_ocr.h"
#include "execucao/processamento_interno.h"
#include "extracao/pipeline.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/conferencia.h"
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

bool e_planilha(const std::string& caminho) {
    const std::string nome = texto::nome_arquivo(caminho);
    const std::size_t ponto = nome.find_last_of('.');
    if (ponto == std::string::npos || ponto == 0) return false;
    std::string sufixo = nome.substr(ponto);
    for (char& c : sufixo)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sufixo == ".xlsx" || sufixo == ".xls";
}

// Within one run, two inputs with the same stem (notas.pdf beside notas.xlsx, or one name
// in two folders) would write one workbook and lose the first result while the log says
// both were saved: the later one gets "{stem}_irrf_2.xlsx", then _3, and so on.
std::string nome_unico(const std::string& caminho, std::set<std::string>& usados) {
    const std::string radical = texto::radical(caminho);
    std::string nome = radical + "_irrf.xlsx";
    for (int k = 2; usados.count(nome); ++k)
        nome = radical + "_irrf_" + std::to_string(k) + ".xlsx";
    usados.insert(nome);
    return nome;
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
    for (const auto& servico : correspondencias::descartar_ausentes(r, percentuais))
        x._log("AVISO: correspondência registrada ignorada: o serviço canônico \"" + servico +
               "\" não está na tabela de percentuais.");
    return r;
}

}  // namespace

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

resumo_execucao execucao::_processar_thread(const std::vector<std::string>& pdfs,
                                            const std::string& pct_path) {
    // The pipeline's own progress lines would reach standard output; the run logs its own.
    saida::silencio silencio;
    m_fracao = 0.0;
    resumo_execucao resumo;
    resumo.total = pdfs.size();

    tabela percentuais;
    std::string sha256_percentuais;
    try {
        percentuais = leitor_planilha::ler_tabela(pct_path);
        sha256_percentuais = sha256::de_arquivo(pct_path);
    } catch (const std::exception& e) {
        // Nothing can be matched without the rate table: say so, and give the window back.
        resumo.percentuais_ilegiveis = true;
        _log("ERRO ao ler o arquivo de percentuais: " + mensagem_de(e));
        _set_progress(0, resumo.total, "Falhou: arquivo de percentuais ilegível");
        m_estado.processing = false;
        _enqueue(MSG_FIM);
        return resumo;
    }

    const correspondencias::registro registradas =
        ler_correspondencias(*this,
                             m_correspondencias.empty() ? correspondencias::caminho_padrao(pct_path)
                                                        : m_correspondencias,
                             percentuais);

    const auto inicio = m_agora();
    std::set<std::string> nomes_usados;
    for (std::size_t k = 1; k <= resumo.total; ++k) {
        const std::string& caminho = pdfs[k - 1];
        // The file name is outside text: it reaches the log and the status made safe.
        const std::string nome = texto::seguro(texto::nome_arquivo(caminho));
        _log("[" + std::to_string(k) + "/" + std::to_string(resumo.total) + "] " + nome);
        _set_progress(k - 1, resumo.total, "Processando " + nome + "...");
        try {
            resultado_tabela extraido;
            if (e_planilha(caminho)) {
                _log(RECUO + "Extraindo dados do Excel...");
                extraido = pipeline::processar_excel(caminho);
            } else {
                _log(RECUO + "Extraindo dados do PDF...");
                // Reading the pages is most of a report's time: the bar follows it, so that
                // a long report moves while it is read.
                extraido = pipeline::processar_pdf(
                    caminho, false, std::nullopt, false,
                    [this, k, total = resumo.total](std::size_t lidas, std::size_t paginas) {
                        if (paginas == 0) return;
                        const double parte = PARTE_LEITURA *
                                             static_cast<double>(std::min(lidas, paginas)) /
                                             static_cast<double>(paginas);
                        _avancar((static_cast<double>(k - 1) + parte) / static_cast<double>(total));
                    });
            }
            _log(RECUO + std::to_string(extraido.registros.n_linhas()) + " registros extraídos");
            if (extraido.paginas_ocr > 0)
                _log(RECUO + "Páginas lidas por OCR: " + std::to_string(extraido.paginas_ocr) +
                     " de " + std::to_string(extraido.paginas.value_or(0)));
            if (extraido.caracteres_sem_texto > 0)
                _log(RECUO + pipeline::aviso_sem_texto(extraido.caracteres_sem_texto));
            _log(RECUO + "Calculando IR (fuzzy match)...");
            tabela conf =
                conferencia::construir_conferencia(extraido.registros, extraido.totais_pdf);
            // Nothing else reads the records table: matching takes its rows over, so that a
            // large input's records are not held twice.
            tabela casado =
                fuzzy::fuzzy_join(std::move(extraido.registros), percentuais, COL_SERVICO);
            const std::size_t registradas_aplicadas =
                correspondencias::aplicar(casado, percentuais, registradas);
            // After every note of matching is written, so that the OCR mark comes last.
            marcas_ocr::marcar(casado, extraido.contribuicoes, extraido.paginas_lidas_por_ocr,
                               extraido.empresas_sem_cnpj);
            const fuzzy::contagens c = fuzzy::contar(casado);
            std::size_t ok = 0, divergentes = 0, sem_total = 0;
            if (const auto st = conf.coluna(conferencia::COL_STATUS)) {
                for (const auto& l : conf.linhas) {
                    const auto* s = std::get_if<texto_compartilhado>(&l[*st]);
                    if (!s) continue;
                    ok += *s == conferencia::STATUS_OK;
                    divergentes += *s == conferencia::STATUS_DIVERGENTE;
                    sem_total += *s == conferencia::STATUS_SEM_TOTAL;
                }
            }
            resultado::procedencia origem;
            origem.arquivo_entrada = nome;
            origem.sha256_entrada = sha256::de_arquivo(caminho);
            origem.tipo = resultado::nome_do_tipo(extraido.tipo_pdf);
            origem.paginas = extraido.paginas;
            if (extraido.paginas_ocr > 0)
                origem.extras.push_back(
                    {"Páginas lidas por OCR", std::to_string(extraido.paginas_ocr) + " de " +
                                                  std::to_string(extraido.paginas.value_or(0))});
            if (extraido.caracteres_sem_texto > 0)
                origem.extras.push_back({"Caracteres sem correspondência de texto no PDF",
                                         std::to_string(extraido.caracteres_sem_texto) +
                                             " (confira nomes e serviços)"});
            origem.tabela_percentuais = texto::nome_arquivo(pct_path);
            origem.sha256_tabela = sha256_percentuais;
            origem.processado_em = resultado::data_hora_local();
            const std::string nome_planilha = nome_unico(caminho, nomes_usados);
            const resultado::gravacao gravado = resultado::gravar_resultado(
                caminho, std::move(casado), std::move(conf), extraido.empresas_sem_cnpj,
                nome_planilha, std::move(origem), std::move(extraido.contribuicoes));
            const std::string nome_pdf = texto::nome_arquivo(gravado.resumo);
            _log(RECUO + "Match: " + std::to_string(c.casadas()) + "/" + std::to_string(c.linhas) +
                 "  |  Revisão: " + std::to_string(c.revisao));
            if (registradas_aplicadas > 0)
                _log(RECUO + "Correspondências registradas aplicadas: " +
                     std::to_string(registradas_aplicadas));
            _log(RECUO + "IR total: R$ " + numeros::formatar_br(c.irrf));
            // The IR total leaves out what has no canonical service: say how much that is.
            if (c.sem_correspondencia > 0)
                _log(RECUO + "Sem correspondência: " + std::to_string(c.sem_correspondencia) +
                     " registro(s), base R$ " + numeros::formatar_br(gravado.totais.base_sem_par) +
                     " sem IR calculado");
            _log(RECUO + "Conferência: " + std::to_string(ok) + " OK | " +
                 std::to_string(divergentes) + " divergente(s) | " + std::to_string(sem_total) +
                 " sem total");
            _log(RECUO + "Salvo: " + texto::seguro(texto::nome_arquivo(gravado.planilha)));
            _log(RECUO + "Resumo: " + texto::seguro(nome_pdf));
            _enqueue(PREFIXO_GRAVADO + std::to_string(k) + ":" + gravado.planilha);
            resumo.gravadas.push_back({caminho, gravado.planilha, gravado.resumo});
            ++resumo.sucesso;
        } catch (const std::exception& e) {
            _log(RECUO + "ERRO: " + mensagem_de(e));
        } catch (...) {
            _log(RECUO + "ERRO: falha interna desconhecida.");
        }
        _set_progress(k, resumo.total);
    }

    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(m_agora() - inicio).count();
    _log("\nConcluído: " + std::to_string(resumo.sucesso) + "/" + std::to_string(resumo.total) +
         " PDF(s) em " + std::to_string(segundos) + "s");
    // A run in which some input failed must not end looking like a clean one.
    const std::size_t falhas = resumo.total - resumo.sucesso;
    _set_progress(resumo.total, resumo.total,
                  falhas == 0 ? std::string("Concluído!")
                              : "Concluído com erros: " + std::to_string(falhas) + " de " +
                                    std::to_string(resumo.total) + " arquivo(s) falharam");
    m_estado.processing = false;
    _enqueue(MSG_FIM);
    return resumo;
}

resumo_execucao executar(estado_compartilhado& estado, const std::vector<std::string>& pdfs,
                         const std::string& pct_path, const std::string& correspondencias) {
    execucao x(estado);
    if (!correspondencias.empty()) x.usar_correspondencias(correspondencias);
    return x._processar_thread(pdfs, pct_path);
}

void iniciar_em_segundo_plano(std::shared_ptr<estado_compartilhado> estado,
                              std::vector<std::string> pdfs, std::string pct_path) {
    std::thread([estado = std::move(estado), pdfs = std::move(pdfs),
                 pct_path = std::move(pct_path)] {
        executar(*estado, pdfs, pct_path);
    }).detach();
}

void encerrar_imediatamente(int status) noexcept {
    xlsx::descartar_temporarios();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace velmora::processamento
