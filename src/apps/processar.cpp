// processar: the processing run without a window, for the terminal and for automation.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/arquivos.h"
#include "base/caminhos.h"
#include "base/sistema.h"
#include "base/texto.h"
#include "comum.h"
#include "execucao/processamento.h"

namespace {

// The exit codes promised at the end of this text are decided by the last returns of executar and
// by the early returns of 2; change them together.
constexpr const char* AJUDA =
    "Uso: processar --percentuais ARQUIVO [--saida PASTA] [--estrito] ENTRADA...\n"
    "\n"
    "Calcula o IRRF de cada ENTRADA (relatório PDF ou planilha .xlsx/.xls) com a tabela de\n"
    "percentuais ARQUIVO e grava na pasta de resultados (\"resultados\", ou PASTA), para cada\n"
    "entrada, uma planilha de resultado e um resumo em PDF para conferência e assinatura.\n"
    "\n"
    "As linhas do registro saem na saída padrão à medida que acontecem; num terminal, uma\n"
    "barra de progresso aparece na saída de erro.\n"
    "\n"
    "Opções:\n"
    "  --percentuais ARQUIVO  tabela de percentuais (por exemplo entrada/percentuais.xlsx)\n"
    "  --correspondencias ARQUIVO\n"
    "                         correspondências registradas a aplicar (por padrão\n"
    "                         correspondencias.xlsx na pasta da tabela de percentuais)\n"
    "  --saida PASTA          pasta onde gravar os resultados (por padrão \"resultados\",\n"
    "                         criada quando falta)\n"
    "  --estrito              termina com o código 3 quando algum total não confere\n"
    "                         (fornecedor ou total geral \"DIVERGENTE\") ou restam\n"
    "                         registros para revisão\n"
    "  -h, --help             mostra esta ajuda\n"
    "  --                     o que vem depois são entradas, mesmo que comecem por '-'\n"
    "                         (processar --percentuais p.xlsx -- -relatorio.pdf)\n"
    "  --version              mostra a versão e onde estão as licenças\n"
    "\n"
    "Ao fim, num terminal, a barra dá lugar à situação final; fora de um terminal, a situação\n"
    "só é escrita na saída de erro quando alguma entrada falhou ou algum total não confere.\n"
    "\n"
    "Código de saída: 0 quando todas as entradas deram certo, 1 quando alguma falhou,\n"
    "2 para uso incorreto ou tabela de percentuais ilegível; com --estrito, 3 quando todas\n"
    "deram certo mas algum total não confere ou restam registros para revisão.\n";

// Returns the status as well as printing, so that a caller can end with "return
// uso_incorreto(...)". The reason may quote an argument as typed, hence texto::seguro.
int uso_incorreto(const std::string& motivo) {
    std::fprintf(stderr, "processar: %s\n", velmora::texto::seguro(motivo).c_str());
    std::fputs("Use 'processar --help' para ver como usar.\n", stderr);
    return 2;
}

// Flushes after each write, so that log lines reach a pipe as they happen and keep their order
// with the bar, which goes to the other stream.
void escrever(std::FILE* f, const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

// A one-line progress bar on standard error, redrawn in place.
class barra {
public:
    // An inactive bar still records its fraction and status but writes nothing. That is how the
    // final status can be printed at the end of a run without a terminal.
    explicit barra(bool ativa) : m_ativa(ativa) {}
    void fracao(const std::string& texto) {
        // from_chars reads a decimal point whatever the locale. Text that does not begin with a
        // number leaves v at 0, so the bar shows 0%.
        double v = 0.0;
        std::from_chars(texto.data(), texto.data() + texto.size(), v);
        // Keeps the fraction within 0 to 1, on which desenhar relies for at most 30 filled cells
        // and 100%.
        m_fracao = v < 0 ? 0 : v > 1 ? 1 : v;
        desenhar();
    }
    void status(std::string s) {
        m_status = std::move(s);
        desenhar();
    }
    const std::string& status() const { return m_status; }
    bool ativa() const { return m_ativa; }
    // Clears the row just when a bar is on it, so a second call writes nothing. The fraction and
    // status are kept, and desenhar can bring the same bar back.
    void apagar() {
        if (m_ativa && m_visivel) escrever(stderr, "\r\033[K");
        m_visivel = false;
    }
    void desenhar() {
        if (!m_ativa) return;
        constexpr int LARGURA = 30;
        // Rounds to the nearest cell: a fraction of 0.25 gives 7.5 + 0.5 = 8 cells of 30, next to
        // "25%".
        const int cheio = static_cast<int>(m_fracao * LARGURA + 0.5);
        // Carriage return and the erase sequence come first, so that a shorter status leaves no
        // tail of the longer one before it. The row is built whole and sent in one write.
        std::string s = "\r\033[K[";
        for (int i = 0; i < LARGURA; ++i) s += i < cheio ? "#" : "-";
        s += "] " + std::to_string(static_cast<int>(m_fracao * 100 + 0.5)) + "%  " + m_status;
        escrever(stderr, s);
        m_visivel = true;
    }

private:
    bool m_ativa;
    bool m_visivel = false;
    double m_fracao = 0.0;
    std::string m_status;
};

bool comeca(const std::string& s, const char* prefixo) {
    // Starting the backward search at position 0 leaves index 0 as the one place to match, so the
    // rest of the string is not searched.
    return s.rfind(prefixo, 0) == 0;
}

int executar(int argc, char** argv) {
    namespace pr = velmora::processamento;
    std::string percentuais;
    pr::configuracao config;
    // An alias into config: what the option loop assigns here is what the worker later receives.
    std::string& correspondencias = config.correspondencias;
    bool estrito = false;
    std::vector<std::string> entradas;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(AJUDA, stdout);
            return 0;
        } else if (a == "--version") {
            return velmora::apps::mostrar_versao();
        } else if (a == "--percentuais") {
            if (i + 1 >= argc) return uso_incorreto("falta o arquivo depois de --percentuais");
            // The next argument is taken as the value even when it begins with '-', and the
            // increment keeps the loop from reading it again as an input.
            percentuais = argv[++i];
        } else if (comeca(a, "--percentuais=")) {
            // "--percentuais=" with nothing after it leaves an empty string, which the check after
            // the loop reports as a missing table.
            percentuais = a.substr(std::strlen("--percentuais="));
        } else if (a == "--correspondencias") {
            if (i + 1 >= argc) return uso_incorreto("falta o arquivo depois de --correspondencias");
            correspondencias = argv[++i];
        } else if (comeca(a, "--correspondencias=")) {
            // An empty value here is the same as not giving the option: the existence check below
            // is skipped.
            correspondencias = a.substr(std::strlen("--correspondencias="));
        } else if (a == "--saida") {
            if (i + 1 >= argc) return uso_incorreto("falta a pasta depois de --saida");
            config.pasta_resultados = argv[++i];
        } else if (comeca(a, "--saida=")) {
            config.pasta_resultados = a.substr(std::strlen("--saida="));
        } else if (a == "--estrito") {
            estrito = true;
        } else if (a == "--") {
            // Takes all the remaining arguments as they are, options included, which leaves the
            // outer loop nothing to read.
            for (++i; i < argc; ++i) entradas.emplace_back(argv[i]);
        } else if (comeca(a, "-") && a.size() > 1) {
            return uso_incorreto("opção desconhecida: " + a);
        } else {
            entradas.push_back(a);
        }
    }
    // Checked after the whole command line is read, so options and inputs may come in any order.
    if (percentuais.empty()) return uso_incorreto("informe a tabela com --percentuais ARQUIVO");
    if (entradas.empty()) return uso_incorreto("informe ao menos um arquivo de entrada");
    if (config.pasta_resultados.empty()) return uso_incorreto("a pasta de --saida está vazia");
    // An empty reason means nothing stands in the way. Asking before the worker starts gives the
    // user one plain message and status 2, with no run begun.
    if (const std::string motivo = velmora::arquivos::impedimento(percentuais); !motivo.empty()) {
        std::fprintf(stderr, "Não foi possível ler o arquivo de percentuais '%s': %s.\n",
                     velmora::texto::seguro(percentuais).c_str(), motivo.c_str());
        return 2;
    }

    // A file named on purpose and absent is a mistake: running without the decisions it
    // should hold would give other amounts without a word.
    std::error_code ec;
    if (!correspondencias.empty() &&
        !std::filesystem::exists(velmora::caminhos::de_utf8(correspondencias), ec)) {
        std::fprintf(stderr, "Arquivo de correspondências não encontrado: %s\n",
                     correspondencias.c_str());
        return 2;
    }

    // The worker holds references to this state, the summary, the inputs and the configuration, so
    // all of them must outlive the join below.
    pr::estado_compartilhado estado;
    estado.processing = true;
    pr::resumo_execucao resumo;
    // The summary is written by the worker when pr::executar returns. This thread must not read it
    // before the join; until then the two communicate through estado.
    std::thread trabalhador([&] { resumo = pr::executar(estado, entradas, percentuais, config); });

    barra progresso(velmora::sistema::erro_no_terminal());
    while (true) {
        // A wait of 200 ms that brings no message just starts another. MSG_FIM is the one message
        // that ends the loop, so the worker has to post it on failure too.
        auto msg = estado.msg_queue.retirar(std::chrono::milliseconds(200));
        if (!msg) continue;
        if (*msg == pr::MSG_FIM) break;
        // The log names every result written; the message for callers that review them is
        // not for the terminal.
        if (comeca(*msg, pr::PREFIXO_GRAVADO) || comeca(*msg, pr::PREFIXO_A_REVISAR) ||
            comeca(*msg, pr::PREFIXO_FALHA) || comeca(*msg, pr::PREFIXO_DIVERGENTE))
            continue;
        // Whatever carries none of the known prefixes is printed as a log line. A new kind of
        // message therefore needs its own branch here or a place in the list above, or its raw
        // text reaches standard output.
        if (comeca(*msg, pr::PREFIXO_PROGRESSO)) {
            progresso.fracao(msg->substr(std::strlen(pr::PREFIXO_PROGRESSO)));
        } else if (comeca(*msg, pr::PREFIXO_STATUS)) {
            progresso.status(msg->substr(std::strlen(pr::PREFIXO_STATUS)));
        } else {
            // The bar and the log may share one terminal: the row is cleared first, the line takes
            // its place, and the bar is redrawn below it.
            progresso.apagar();
            escrever(stdout, *msg + "\n");
            progresso.desenhar();
        }
    }
    // MSG_FIM may arrive before pr::executar has returned and its result been assigned; after the
    // join the summary is complete.
    trabalhador.join();
    progresso.apagar();
    // The final status stays in view: on a terminal always, as the window shows it; in a
    // pipeline only when something failed, so that a clean run stays silent there.
    const bool falhou = resumo.percentuais_ilegiveis || resumo.sucesso != resumo.total;
    if (!progresso.status().empty() && (progresso.ativa() || falhou || resumo.com_divergencias))
        escrever(stderr, progresso.status() + "\n");
    // The order decides the code: an unreadable table also sets falhou, so it must be tested first
    // to give 2 and not 1. Status 3 is left for runs where every input succeeded, for example 3 of
    // 3 with one record to review under --estrito; without that option the same run gives 0.
    if (resumo.percentuais_ilegiveis) return 2;
    if (falhou) return 1;
    if (estrito && (resumo.com_divergencias > 0 || resumo.a_revisar > 0)) return 3;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing may end the program through an uncaught exception: a failure the run does not
    // handle itself is told in one line, with the status of an unusable call.
    try {
        // Built inside the try because converting the arguments allocates memory and can throw.
        const velmora::apps::entrada_utf8 entrada(argc, argv);
        return executar(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("processar: memória insuficiente.\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "processar: falha interna: %s\n",
                     velmora::texto::seguro(e.what()).c_str());
    }
    // Reached just from the handlers above; a normal run has already returned the status from
    // executar.
    return 2;
}
