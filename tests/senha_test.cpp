#include "reinf/senha.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "base/erro.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace velmora;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

#ifdef _WIN32
// Standard input replaced by `h` while the object lives.
class entrada_trocada {
public:
    explicit entrada_trocada(HANDLE h) : m_original(GetStdHandle(STD_INPUT_HANDLE)) {
        SetStdHandle(STD_INPUT_HANDLE, h);
    }
    ~entrada_trocada() { SetStdHandle(STD_INPUT_HANDLE, m_original); }
    entrada_trocada(const entrada_trocada&) = delete;
    entrada_trocada& operator=(const entrada_trocada&) = delete;

private:
    HANDLE m_original;
};

// What ler reads when standard input is a pipe holding `conteudo`, and what it left unread.
std::pair<std::string, std::string> ler_de_um_tubo(const std::string& conteudo) {
    HANDLE leitura = nullptr, escrita = nullptr;
    EXPECT_TRUE(CreatePipe(&leitura, &escrita, nullptr, 1 << 16));
    DWORD escritos = 0;
    EXPECT_TRUE(conteudo.empty() ||
                WriteFile(escrita, conteudo.data(), static_cast<DWORD>(conteudo.size()), &escritos,
                          nullptr));
    CloseHandle(escrita);
    std::string lido;
    struct fecha {
        HANDLE h;
        ~fecha() { CloseHandle(h); }
    } const fechar{leitura};
    {
        const entrada_trocada troca(leitura);
        const senha::segredo s = senha::ler("Senha: ");
        lido.assign(s.dados(), s.tamanho());
    }
    std::string resto;
    char c;
    DWORD n = 0;
    while (ReadFile(leitura, &c, 1, &n, nullptr) && n == 1) resto += c;
    return {lido, resto};
}
#else
// Standard input replaced by `fd` while the object lives.
class entrada_trocada {
public:
    explicit entrada_trocada(int fd) : m_original(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~entrada_trocada() {
        dup2(m_original, STDIN_FILENO);
        close(m_original);
    }
    entrada_trocada(const entrada_trocada&) = delete;
    entrada_trocada& operator=(const entrada_trocada&) = delete;

private:
    int m_original;
};

// What ler reads when standard input is a pipe holding `conteudo`, and what it left unread.
std::pair<std::string, std::string> ler_de_um_tubo(const std::string& conteudo) {
    int tubo[2];
    EXPECT_EQ(pipe(tubo), 0);
    EXPECT_EQ(write(tubo[1], conteudo.data(), conteudo.size()),
              static_cast<ssize_t>(conteudo.size()));
    close(tubo[1]);
    std::string lido;
    {
        const entrada_trocada troca(tubo[0]);
        const senha::segredo s = senha::ler("Senha: ");
        lido.assign(s.dados(), s.tamanho());
    }
    std::string resto;
    char c;
    while (read(tubo[0], &c, 1) == 1) resto += c;
    close(tubo[0]);
    return {lido, resto};
}
#endif

}  // namespace

TEST(senha, segredo_guarda_copia_e_apaga) {
    senha::segredo s("abc");
    EXPECT_EQ(std::string(s.dados()), "abc");
    EXPECT_EQ(s.tamanho(), 3u);
    const char* bytes = s.dados();
    s.limpar();
    EXPECT_TRUE(s.vazio());
    // The same buffer, wiped in place: nothing of the password stays in it.
    EXPECT_EQ(s.dados(), bytes);
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0", 4), 0);

    senha::segredo a("xyz");
    senha::segredo b = std::move(a);
    EXPECT_TRUE(a.vazio());
    EXPECT_STREQ(a.dados(), "");
    EXPECT_STREQ(b.dados(), "xyz");
    EXPECT_FALSE(a.acrescentar('q'));  // a moved-from password holds nothing

    senha::segredo cheio;
    for (std::size_t i = 0; i < senha::MAXIMO; ++i) ASSERT_TRUE(cheio.acrescentar('x'));
    EXPECT_FALSE(cheio.acrescentar('x'));
    EXPECT_THAT([] { senha::segredo(std::string(senha::MAXIMO + 1, 'x')); },
                ThrowsMessage<erro>(HasSubstr("mais de 1024 caracteres")));
}

TEST(senha, fora_do_terminal_uma_linha_da_entrada_padrao) {
    const std::pair<std::string, std::string> casos[]{
        {"minha senha\nresto\n", "minha senha"},  {"do Windows\r\n", "do Windows"},
        {"sem fim de linha", "sem fim de linha"}, {"\n", ""},
        {"çãõ é senha\n", "çãõ é senha"},
    };
    for (const auto& [entrada, esperado] : casos) {
        SCOPED_TRACE(entrada);
        EXPECT_EQ(ler_de_um_tubo(entrada).first, esperado);
    }
    // Only the first line is taken; what follows stays for whoever reads next.
    EXPECT_EQ(ler_de_um_tubo("a\nb\n").second, "b\n");
    EXPECT_THAT([] { ler_de_um_tubo(""); },
                ThrowsMessage<erro>("Nenhuma senha foi informada para o certificado."));
    // A line too long is refused whole: none of it is left to be read as something else.
    const auto longa = std::string(senha::MAXIMO + 10, 'x') + "\nseguinte\n";
    EXPECT_THAT([&] { ler_de_um_tubo(longa); }, ThrowsMessage<erro>(HasSubstr("1024")));
}

#ifndef _WIN32
TEST(senha, no_terminal_sem_eco_e_o_terminal_volta_como_estava) {
    int mestre = -1, escravo = -1;
    ASSERT_EQ(openpty(&mestre, &escravo, nullptr, nullptr, nullptr), 0);
    termios antes{};
    ASSERT_EQ(tcgetattr(escravo, &antes), 0);
    ASSERT_TRUE(antes.c_lflag & ECHO);
    std::string lido;
    {
        const entrada_trocada troca(escravo);
        auto leitura = std::async(std::launch::async, [] {
            const senha::segredo s = senha::ler("Senha: ");
            return std::string(s.dados(), s.tamanho());
        });
        // The password is typed once echo is off, as a person types after the prompt.
        termios t{};
        for (int i = 0; i < 500; ++i) {
            tcgetattr(escravo, &t);
            if (!(t.c_lflag & ECHO)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(t.c_lflag & ECHO);
        const std::string digitado = "segredo123\n";
        ASSERT_EQ(write(mestre, digitado.data(), digitado.size()),
                  static_cast<ssize_t>(digitado.size()));
        lido = leitura.get();
    }
    EXPECT_EQ(lido, "segredo123");
    // Nothing came back to the screen.
    fcntl(mestre, F_SETFL, fcntl(mestre, F_GETFL) | O_NONBLOCK);
    std::string eco;
    char buf[256];
    for (ssize_t n; (n = read(mestre, buf, sizeof buf)) > 0;)
        eco.append(buf, static_cast<std::size_t>(n));
    EXPECT_THAT(eco, ::testing::Not(HasSubstr("segredo")));
    termios depois{};
    ASSERT_EQ(tcgetattr(escravo, &depois), 0);
    EXPECT_EQ(depois.c_lflag, antes.c_lflag);
    close(mestre);
    close(escravo);
}
#endif
