#include "execucao/processamento.h"

#include <ctime>
#include <exception>
#include <new>
#include <set>
#include <thread>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/saida.h"
#include "base/texto.h"
#include "correspondencia/fuzzy.h"
#include "extracao/pipeline.h"
#include "planilhas/leitor_planilha.h"
#include "resultado/conferencia.h"
#include "resultado/resultado.h"

namespace velmora::processamento {

namespace {

const std::string RECUO = "       ";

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
std::string mensagem_de(const std::exception& e) {
    if (dynamic_cast<const erro*>(&e)) return e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "memória insuficiente para processar o arquivo.";
    return std::string("falha interna: ") + e.what();
}

struct contagens_irrf {
    std::size_t linhas = 0, sem_par = 0, revisao = 0;
    double irrf = 0.0;
};

contagens_irrf contar(const tabela& m) {
    contagens_irrf c;
    c.linhas = m.n_linhas();
    const auto canonico = m.coluna("SERVICO_CANONICO");
    const auto revisao = m.coluna("REVISAO");
    const auto irrf = m.coluna("IRRF");
    for (const auto& l : m.linhas) {
        if (canonico) {
            const celula& v = l[*canonico];
            const auto* s = std::get_if<std::string>(&v);
            if (vazia(v) || (s && s->empty())) ++c.sem_par;
        }
        if (revisao)
            if (const auto* s = std::get_if<std::string>(&l[*revisao]); s && *s == "S") ++c.revisao;
        if (irrf)
            if (auto v = numero(l[*irrf])) c.irrf += *v;
    }
    return c;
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

execucao::execucao(estado_compartilhado& estado, std::function<std::string()> relogio)
    : m_estado(estado), m_relogio(relogio ? std::move(relogio) : hora_local) {}

void execucao::_enqueue(std::string msg) {
    m_estado.msg_queue.colocar(std::move(msg));
}

void execucao::_log(const std::string& msg) {
    _enqueue("[" + m_relogio() + "]  " + msg);
}

void execucao::_set_progress(std::size_t current, std::size_t total, const std::string& status) {
    const double fracao =
        total == 0 ? 0.0 : static_cast<double>(current) / static_cast<double>(total);
    _enqueue(PREFIXO_PROGRESSO + numeros::curto(fracao));
    if (!status.empty()) _enqueue(PREFIXO_STATUS + status);
}

resumo_execucao execucao::_processar_thread(const std::vector<std::string>& pdfs,
                                            const std::string& pct_path) {
    // The pipeline's own progress lines would reach standard output; the run logs its own.
    saida::silencio silencio;
    resumo_execucao resumo;
    resumo.total = pdfs.size();

    tabela percentuais;
    try {
        percentuais = leitor_planilha::ler_tabela(pct_path);
    } catch (const std::exception& e) {
        // Nothing can be matched without the rate table: say so, and give the window back.
        resumo.percentuais_ilegiveis = true;
        _log("ERRO ao ler o arquivo de percentuais: " + mensagem_de(e));
        _set_progress(0, resumo.total, "Falhou: arquivo de percentuais ilegível");
        m_estado.processing = false;
        _enqueue(MSG_FIM);
        return resumo;
    }

    const auto inicio = std::chrono::steady_clock::now();
    std::set<std::string> nomes_usados;
    for (std::size_t k = 1; k <= resumo.total; ++k) {
        const std::string& caminho = pdfs[k - 1];
        const std::string nome = texto::nome_arquivo(caminho);
        _log("[" + std::to_string(k) + "/" + std::to_string(resumo.total) + "] " + nome);
        _set_progress(k - 1, resumo.total, "Processando " + nome + "...");
        try {
            resultado_tabela extraido;
            if (e_planilha(caminho)) {
                _log(RECUO + "Extraindo dados do Excel...");
                extraido = pipeline::processar_excel(caminho);
            } else {
                _log(RECUO + "Extraindo dados do PDF...");
                extraido = pipeline::processar_pdf(caminho, false, std::nullopt, false);
            }
            _log(RECUO + std::to_string(extraido.registros.n_linhas()) + " registros extraídos");
            if (extraido.paginas_ocr > 0)
                _log(RECUO + "Páginas lidas por OCR: " + std::to_string(extraido.paginas_ocr) +
                     " de " + std::to_string(extraido.paginas));
            _log(RECUO + "Calculando IR (fuzzy match)...");
            tabela casado = fuzzy::fuzzy_join(extraido.registros, percentuais, "SERVIÇO");
            tabela conf =
                conferencia::construir_conferencia(extraido.registros, extraido.totais_pdf);
            const contagens_irrf c = contar(casado);
            std::size_t ok = 0, divergentes = 0, sem_total = 0;
            if (const auto st = conf.coluna("STATUS")) {
                for (const auto& l : conf.linhas) {
                    const auto* s = std::get_if<std::string>(&l[*st]);
                    if (!s) continue;
                    ok += *s == "OK";
                    divergentes += *s == "DIVERGENTE";
                    sem_total += *s == "SEM TOTAL NO PDF";
                }
            }
            const std::string salvo = resultado::salvar_resultado(
                caminho, std::move(casado), std::move(conf), extraido.empresas_sem_cnpj,
                nome_unico(caminho, nomes_usados));
            _log(RECUO + "Match: " + std::to_string(c.linhas - c.sem_par) + "/" +
                 std::to_string(c.linhas) + "  |  Revisão: " + std::to_string(c.revisao));
            _log(RECUO + "IR total: R$ " + numeros::formatar_br(c.irrf));
            _log(RECUO + "Conferência: " + std::to_string(ok) + " OK | " +
                 std::to_string(divergentes) + " divergente(s) | " + std::to_string(sem_total) +
                 " sem total");
            _log(RECUO + "Salvo: " + texto::nome_arquivo(salvo));
            ++resumo.sucesso;
        } catch (const std::exception& e) {
            _log(RECUO + "ERRO: " + mensagem_de(e));
        } catch (...) {
            _log(RECUO + "ERRO: falha interna desconhecida.");
        }
        _set_progress(k, resumo.total);
    }

    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio)
            .count();
    _log("\nConcluído: " + std::to_string(resumo.sucesso) + "/" + std::to_string(resumo.total) +
         " PDF(s) em " + std::to_string(segundos) + "s");
    _set_progress(resumo.total, resumo.total, "Concluído!");
    m_estado.processing = false;
    _enqueue(MSG_FIM);
    return resumo;
}

void iniciar_em_segundo_plano(std::shared_ptr<estado_compartilhado> estado,
                              std::vector<std::string> pdfs, std::string pct_path) {
    std::thread([estado = std::move(estado), pdfs = std::move(pdfs),
                 pct_path = std::move(pct_path)] {
        execucao(*estado)._processar_thread(pdfs, pct_path);
    }).detach();
}

}  // namespace velmora::processamento
