#include "reinf/senha.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/erro.h"

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace velmora::senha {

namespace {

const std::string MUITO_LONGA =
    "A senha do certificado tem mais de " + std::to_string(MAXIMO) + " caracteres.";

#ifndef _WIN32
// The terminal's settings while echo is off, for the signal handler to put back.
termios g_original;
volatile std::sig_atomic_t g_eco_desligado = 0;

const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_anteriores[sizeof(SINAIS) / sizeof(SINAIS[0])];

// NOTE: a Ctrl+C at the prompt must not leave the user's terminal without echo: the settings
// are put back, the earlier handler restored and the signal raised again.
extern "C" void restaurar_e_repassar(int sinal) {
    if (g_eco_desligado) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_original);
    for (std::size_t i = 0; i < sizeof(SINAIS) / sizeof(SINAIS[0]); ++i)
        if (SINAIS[i] == sinal) sigaction(sinal, &g_anteriores[i], nullptr);
    raise(sinal);
}

// Echo off from construction to destruction, with the signals above covered.
class sem_eco {
public:
    sem_eco() {
        if (tcgetattr(STDIN_FILENO, &g_original) != 0) return;
        struct sigaction acao {};
        acao.sa_handler = restaurar_e_repassar;
        sigemptyset(&acao.sa_mask);
        for (std::size_t i = 0; i < sizeof(SINAIS) / sizeof(SINAIS[0]); ++i)
            sigaction(SINAIS[i], &acao, &g_anteriores[i]);
        termios t = g_original;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        t.c_lflag |= ICANON;
        g_eco_desligado = tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
        m_ativo = true;
    }
    ~sem_eco() {
        if (!m_ativo) return;
        if (g_eco_desligado) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_original);
        g_eco_desligado = 0;
        for (std::size_t i = 0; i < sizeof(SINAIS) / sizeof(SINAIS[0]); ++i)
            sigaction(SINAIS[i], &g_anteriores[i], nullptr);
    }
    sem_eco(const sem_eco&) = delete;
    sem_eco& operator=(const sem_eco&) = delete;

private:
    bool m_ativo = false;
};

// One line read byte by byte with read(2), so that no stdio buffer keeps a copy of it.
segredo ler_linha() {
    segredo s;
    bool algum = false;
    while (true) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!algum) throw erro("Nenhuma senha foi informada para o certificado.");
            break;
        }
        algum = true;
        if (c == '\n') break;
        if (!s.acrescentar(c)) {
            // The rest of the line is read and dropped, so that it never reaches a shell.
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') c = 0;
            throw erro(MUITO_LONGA);
        }
        c = 0;
    }
    if (!s.vazio() && s.dados()[s.tamanho() - 1] == '\r') s.remover_ultimo();
    return s;
}
#endif

}  // namespace

segredo::segredo() : m_dados(new char[MAXIMO + 1]) {
    apagar(m_dados.get(), MAXIMO + 1);
}

segredo::segredo(std::string_view texto) : segredo() {
    if (texto.size() > MAXIMO) throw erro(MUITO_LONGA);
    std::memcpy(m_dados.get(), texto.data(), texto.size());
    m_tamanho = texto.size();
}

segredo::~segredo() {
    limpar();
}

segredo::segredo(segredo&& o) noexcept
    : m_dados(std::move(o.m_dados)), m_tamanho(std::exchange(o.m_tamanho, 0)) {}

segredo& segredo::operator=(segredo&& o) noexcept {
    if (this != &o) {
        limpar();
        m_dados = std::move(o.m_dados);
        m_tamanho = std::exchange(o.m_tamanho, 0);
    }
    return *this;
}

bool segredo::acrescentar(char c) noexcept {
    if (!m_dados) return false;
    if (m_tamanho >= MAXIMO) return false;
    m_dados[m_tamanho++] = c;
    return true;
}

void segredo::remover_ultimo() noexcept {
    if (m_tamanho > 0) m_dados[--m_tamanho] = '\0';
}

void segredo::limpar() noexcept {
    if (m_dados) apagar(m_dados.get(), MAXIMO + 1);
    m_tamanho = 0;
}

const char* segredo::dados() const noexcept {
    static const char VAZIO[1] = {'\0'};
    return m_dados ? m_dados.get() : VAZIO;
}

void apagar(void* p, std::size_t n) noexcept {
    if (p && n) OPENSSL_cleanse(p, n);
}

segredo ler(std::string_view convite) {
#ifdef _WIN32
    (void)convite;
    throw erro("A leitura da senha pelo terminal ainda não existe no Windows.");
#else
    if (!isatty(STDIN_FILENO)) return ler_linha();
    std::fwrite(convite.data(), 1, convite.size(), stderr);
    std::fflush(stderr);
    segredo s;
    {
        const sem_eco guarda;
        s = ler_linha();
    }
    // The line feed typed was not echoed.
    std::fputc('\n', stderr);
    return s;
#endif
}

}  // namespace velmora::senha
