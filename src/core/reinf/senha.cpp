#include "reinf/senha.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/erro.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace velmora::senha {

namespace {

const std::string MUITO_LONGA =
    "A senha do certificado tem mais de " + std::to_string(MAXIMO) + " caracteres.";

// One line taken byte by byte from `ler` (false once the input ends), so that no buffer of
// the C library keeps a copy of it.
template <class leitor>
segredo ler_linha(leitor&& ler) {
    segredo s;
    bool algum = false;
    char c = 0;
    while (true) {
        if (!ler(c)) {
            if (!algum) throw erro("Nenhuma senha foi informada para o certificado.");
            break;
        }
        algum = true;
        if (c == '\n') break;
        if (!s.acrescentar(c)) {
            // The rest of the line is read and dropped, so that it never reaches a shell.
            while (ler(c) && c != '\n') c = 0;
            c = 0;
            throw erro(MUITO_LONGA);
        }
        c = 0;
    }
    if (!s.vazio() && s.dados()[s.tamanho() - 1] == '\r') s.remover_ultimo();
    return s;
}

#ifdef _WIN32
// The console's mode while echo is off, for the Ctrl+C handler to put back: the console
// keeps a mode after the program that set it has ended.
HANDLE g_console = nullptr;
DWORD g_modo_original = 0;
volatile LONG g_eco_desligado = 0;

BOOL WINAPI restaurar_console(DWORD) {
    if (g_eco_desligado) ::SetConsoleMode(g_console, g_modo_original);
    return FALSE;  // the next handler (the default one ends the process)
}

// Echo off from construction to destruction, with Ctrl+C and the console's closing covered.
class sem_eco {
public:
    explicit sem_eco(HANDLE console) {
        if (!::GetConsoleMode(console, &g_modo_original)) return;
        g_console = console;
        ::SetConsoleCtrlHandler(restaurar_console, TRUE);
        const DWORD modo = (g_modo_original | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                           ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
        g_eco_desligado = ::SetConsoleMode(console, modo) ? 1 : 0;
        m_ativo = true;
    }
    ~sem_eco() {
        if (!m_ativo) return;
        if (g_eco_desligado) ::SetConsoleMode(g_console, g_modo_original);
        g_eco_desligado = 0;
        ::SetConsoleCtrlHandler(restaurar_console, FALSE);
    }
    sem_eco(const sem_eco&) = delete;
    sem_eco& operator=(const sem_eco&) = delete;

private:
    bool m_ativo = false;
};

// The bytes of a pipe or file, one at a time.
struct leitor_arquivo {
    HANDLE h;
    bool operator()(char& c) const {
        DWORD lidos = 0;
        // NOTE: a pipe whose writer has closed reports an error, not a read of 0 bytes.
        return ::ReadFile(h, &c, 1, &lidos, nullptr) && lidos == 1;
    }
};

// The console's characters (UTF-16) as UTF-8 bytes, the password's encoding everywhere else.
class leitor_console {
public:
    explicit leitor_console(HANDLE h) : m_h(h) {}
    ~leitor_console() {
        apagar(m_bytes, sizeof m_bytes);
        apagar(&m_alto, sizeof m_alto);
    }
    leitor_console(const leitor_console&) = delete;
    leitor_console& operator=(const leitor_console&) = delete;

    bool operator()(char& c) {
        while (m_proximo == m_quantos) {
            wchar_t w = 0;
            DWORD lidos = 0;
            if (!::ReadConsoleW(m_h, &w, 1, &lidos, nullptr) || lidos != 1) return false;
            codificar(static_cast<char32_t>(w));
            apagar(&w, sizeof w);
        }
        c = m_bytes[m_proximo];
        m_bytes[m_proximo++] = 0;
        return true;
    }

private:
    void codificar(char32_t u) {
        m_proximo = m_quantos = 0;
        if (u >= 0xD800 && u < 0xDC00) {  // the first half of a pair: wait for the second
            m_alto = u;
            return;
        }
        if (u >= 0xDC00 && u < 0xE000) {
            if (!m_alto) return;  // a second half alone is no character
            u = 0x10000 + ((m_alto - 0xD800) << 10) + (u - 0xDC00);
        } else if (m_alto) {
            u = 0xFFFD;  // a first half alone: the character is lost, as a terminal would
        }
        m_alto = 0;
        if (u < 0x80) {
            m_bytes[m_quantos++] = static_cast<char>(u);
        } else if (u < 0x800) {
            m_bytes[m_quantos++] = static_cast<char>(0xC0 | (u >> 6));
            m_bytes[m_quantos++] = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            m_bytes[m_quantos++] = static_cast<char>(0xE0 | (u >> 12));
            m_bytes[m_quantos++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            m_bytes[m_quantos++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            m_bytes[m_quantos++] = static_cast<char>(0xF0 | (u >> 18));
            m_bytes[m_quantos++] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            m_bytes[m_quantos++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            m_bytes[m_quantos++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }

    HANDLE m_h;
    char m_bytes[4] = {};
    std::size_t m_quantos = 0, m_proximo = 0;
    char32_t m_alto = 0;
};
#else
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

// The bytes of standard input, one read(2) each.
bool ler_byte(char& c) {
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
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
    const HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
    if (entrada == nullptr || entrada == INVALID_HANDLE_VALUE)
        throw erro("Nenhuma senha foi informada para o certificado.");
    DWORD modo = 0;
    if (!::GetConsoleMode(entrada, &modo)) return ler_linha(leitor_arquivo{entrada});
#else
    if (!isatty(STDIN_FILENO)) return ler_linha(ler_byte);
#endif
    std::fwrite(convite.data(), 1, convite.size(), stderr);
    std::fflush(stderr);
    segredo s;
    {
#ifdef _WIN32
        const sem_eco guarda(entrada);
        s = ler_linha(leitor_console(entrada));
#else
        const sem_eco guarda;
        s = ler_linha(ler_byte);
#endif
    }
    // The line feed typed was not echoed.
    std::fputc('\n', stderr);
    return s;
}

}  // namespace velmora::senha
