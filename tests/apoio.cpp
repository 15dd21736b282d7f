/*
 * Supports the other tests with scratch folders, file helpers, checks run without root's rights,
 * zip entry reads and builders of model values. A scratch folder becomes the working directory of
 * the whole process, so relative names in a test land inside it, and como_usuario_comum hands that
 * same directory over to an ordinary user. When the tests run as root, the check goes to a forked
 * child that gives up its rights and answers by exit status, which the parent turns into a gtest
 * result.
 */
#include "apoio.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace velmora::teste {

// The previous directory is captured in the initialiser, before the body moves the process
// elsewhere.
pasta_temporaria::pasta_temporaria() : m_anterior(std::filesystem::current_path()) {
    std::random_device rd;
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        auto p = std::filesystem::temp_directory_path() /
                 ("velmora-teste-" + std::to_string(rd()) + std::to_string(tentativa));
        // create_directory returns false for a directory that already exists, so a name taken by
        // another run leads to a new attempt instead of two runs sharing a folder.
        if (std::filesystem::create_directory(p)) {
            m_caminho = p;
            std::filesystem::current_path(p);
            return;
        }
    }
    throw std::runtime_error("não foi possível criar uma pasta temporária");
}

pasta_temporaria::~pasta_temporaria() {
    // The error_code overloads report failures here instead of throwing, since an exception
    // leaving a destructor would end the test program.
    std::error_code ec;
    // The process leaves the folder before removing it: Windows refuses to delete a directory that
    // is some process's current one.
    std::filesystem::current_path(m_anterior, ec);
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_caminho, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_caminho, ec);
}

std::string ler_arquivo(const std::filesystem::path& p) {
    // Binary mode keeps the bytes as they are; text mode on Windows would turn CR LF into LF and
    // break comparisons of PDF, zip or signed content.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void gravar_arquivo(const std::filesystem::path& p, const std::string& conteudo) {
    // A bare name such as "orgao.pfx" has no parent path and goes to the working directory, so
    // there is no folder to create.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << conteudo;
}

std::string fixture(const std::string& nome) {
    return std::string(VELMORA_FIXTURES) + "/" + nome;
}

#ifdef _WIN32

// A Windows user is never above file permissions the way root is.
void como_usuario_comum(const std::function<void()>& verificacao) {
    verificacao();
}

#else

namespace {

// In the child, as root: the working directory and its contents change owner, then the
// process becomes NINGUEM. Ends the child with status 3, saying why, when it cannot.
void tornar_se_ninguem() {
    // _Exit neither runs destructors nor flushes stdio, hence the explicit flush, without which
    // the reason could be lost.
    const auto falhar = [](const char* passo) {
        std::fprintf(stderr, "como_usuario_comum: %s: %s\n", passo, std::strerror(errno));
        std::fflush(nullptr);
        std::_Exit(3);
    };
    const std::filesystem::path pasta = std::filesystem::current_path();
    // The recursive iterator yields what is inside the folder but not the folder itself, so that
    // one is changed apart. lchown acts on a symbolic link and not on its target, which keeps
    // files outside the tree untouched.
    if (::lchown(pasta.c_str(), NINGUEM, NINGUEM) != 0) falhar("chown");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(pasta, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (::lchown(it->path().c_str(), NINGUEM, NINGUEM) != 0) falhar("chown");
    if (ec) falhar("chown");
    // Groups first: once the user id is no longer 0, they cannot be changed.
    if (::setgroups(0, nullptr) != 0) falhar("setgroups");
    // The group goes before the user, because changing it needs the privilege that setresuid gives
    // up. Real, effective and saved ids are set together, so no saved 0 is left to return to.
    if (::setresgid(NINGUEM, NINGUEM, NINGUEM) != 0) falhar("setresgid");
    if (::setresuid(NINGUEM, NINGUEM, NINGUEM) != 0) falhar("setresuid");
    // Here success is the failure: if the process can still become user 0, the check would run
    // with root's rights and prove nothing.
    if (::geteuid() == 0 || ::setresuid(0, 0, 0) == 0) falhar("privilégios ainda presentes");
}

}  // namespace

void como_usuario_comum(const std::function<void()>& verificacao) {
    if (::geteuid() != 0) {
        verificacao();
        return;
    }
    std::fflush(nullptr);  // nothing buffered here is written twice
    // The child works on a copy of the memory, so failures gtest records there do not reach the
    // parent's report; only the exit status does.
    const pid_t filho = ::fork();
    // A fatal assertion returns from this function, not from the test that called it.
    ASSERT_NE(filho, -1) << "fork: " << std::strerror(errno);
    if (filho == 0) {
        tornar_se_ninguem();
        verificacao();
        std::fflush(nullptr);
        // NOTE: _Exit, so that nothing of the parent's state (the scratch folder's
        // destructor, gtest's report) runs a second time in the child.
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait. Without another try, status would still be 0, which reads
    // as a normal exit with success.
    while (::waitpid(filho, &status, 0) == -1 && errno == EINTR) {
    }
    // WEXITSTATUS has a meaning only after a normal exit, so an end by signal is ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << "o processo filho terminou por um sinal";
    const int saida_do_filho = WEXITSTATUS(status);
    // The child ends with 0 when the check passed, 1 when an expectation failed and 3 when
    // tornar_se_ninguem could not change user.
    EXPECT_EQ(saida_do_filho, 0) << (saida_do_filho == 3
                                         ? "não foi possível trocar para o usuário " +
                                               std::to_string(NINGUEM)
                                         : std::string("a verificação falhou como usuário comum"));
}

#endif

}  // namespace velmora::teste

#include <zip.h>

namespace velmora::teste {

std::string entrada_zip(const std::string& caminho, const std::string& nome) {
    int err = 0;
    zip_t* z = zip_open(caminho.c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("zip_open falhou: " + caminho);
    zip_stat_t st;
    if (zip_stat(z, nome.c_str(), 0, &st) != 0) {
        // The archive is a plain C handle with no destructor, so it is closed by hand before the
        // throw.
        zip_close(z);
        throw std::runtime_error("entrada ausente: " + nome);
    }
    zip_file_t* f = zip_fopen(z, nome.c_str(), 0);
    // The size from zip_stat is the uncompressed one, which is what zip_fread delivers.
    std::string r(st.size, '\0');
    zip_fread(f, r.data(), st.size);
    zip_fclose(f);
    zip_close(z);
    return r;
}

}  // namespace velmora::teste

namespace velmora::teste {
resultado_extracao como_extracao(const resultado_tabela& t) {
    resultado_extracao r;
    // Columns are found by heading, so their order in the table does not matter. The table must
    // have all four, and each VALOR cell must hold a number, since both lookups are dereferenced
    // directly.
    const std::size_t e = *t.registros.coluna("EMPRESA"), c = *t.registros.coluna("CNPJ"),
                      s = *t.registros.coluna("SERVIÇO"), v = *t.registros.coluna("VALOR");
    for (const auto& l : t.registros.linhas)
        r.registros.push_back({texto_de(l[e]), texto_de(l[c]), texto_de(l[s]), *numero(l[v])});
    r.totais_pdf = t.totais_pdf;
    r.empresas_sem_cnpj = t.empresas_sem_cnpj;
    r.contribuicoes = t.contribuicoes;
    r.fora = t.fora;
    r.geral = t.geral;
    return r;
}
contribuicao contribuicao_de(bool total_impresso, std::string cnpj, std::string empresa,
                             std::string servico, std::optional<std::size_t> pagina,
                             std::optional<data_hora> data, std::size_t linha, std::string texto,
                             double valor) {
    contribuicao c;
    c.total_impresso = total_impresso;
    c.cnpj = cnpj;
    c.empresa = empresa;
    c.servico = servico;
    // Without a page the field keeps the default that contribuicao gives it.
    if (pagina) c.pagina = static_cast<std::uint32_t>(*pagina);
    c.data = data;
    c.linha = static_cast<std::uint32_t>(linha);
    c.texto = texto;
    c.valor = valor;
    return c;
}

}  // namespace velmora::teste
