/*
 * Checks that file names with accents and spaces survive each step from UTF-8 text to the disk and
 * back: conversion to a path, opening, listing and replacing a file. The names in NOMES run
 * through both the conversion test and the open test, and a workbook saved with xlsx::salvar then
 * exercises the whole chain. Tests that write files do so in a scratch directory of their own. The
 * last test covers the small process and disk queries of sistema.
 */
#include "base/caminhos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/sistema.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::caminhos {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Names the accounts staff really give their files: accents, cedillas, spaces, a dash.
const std::vector<std::string> NOMES = {"relatório de pagamentos.pdf",
                                        "Prefeitura de São João – março.xlsx", "AÇÃO ÚNICA.xls",
                                        "pasta com espaço/arquivo ç.txt"};

TEST(caminhos, utf8_vai_e_volta_sem_perder_acentos) {
    for (const std::string& nome : NOMES) {
        SCOPED_TRACE(nome);
        const fs::path p = de_utf8(nome);
        EXPECT_EQ(utf8(p), nome);
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
        // compared; for the last entry only "arquivo ç.txt" remains.
        EXPECT_EQ(utf8(p.filename()), nome.substr(nome.rfind('/') + 1));
        // Taken apart and joined again (with the system's separator, `\` on Windows).
        EXPECT_EQ(utf8(p.parent_path() / p.filename()), utf8(de_utf8(nome).make_preferred()));
    }
    EXPECT_EQ(utf8(de_utf8("")), "");
}

TEST(caminhos, abrir_grava_e_le_nomes_acentuados) {
    teste::pasta_temporaria tmp;
    // abrir creates no folders, as the ENOENT case in the next test shows, so the one that an
    // entry of NOMES needs is made first.
    fs::create_directory(de_utf8("pasta com espaço"));
    for (const std::string& nome : NOMES) {
        SCOPED_TRACE(nome);
        std::FILE* f = abrir(nome, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("conteúdo", f);
        std::fclose(f);
        // The same name seen by the directory listing, spelled the same.
        bool achado = false;
        // A bare name has an empty parent path, which can't be listed, so "." takes its place.
        for (const auto& e : fs::directory_iterator(
                 de_utf8(nome).parent_path().empty() ? fs::path(".") : de_utf8(nome).parent_path()))
            achado = achado || utf8(e.path().filename()) == utf8(de_utf8(nome).filename());
        EXPECT_TRUE(achado);
        f = abrir(nome, "rb");
        ASSERT_NE(f, nullptr);
        // Zeroed and larger than the text, so the bytes fread leaves alone end the string.
        // "conteúdo" has 8 letters but 9 bytes, since ú takes two in UTF-8.
        char buf[32] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), std::string("conteúdo").size());
        std::fclose(f);
        EXPECT_EQ(std::string(buf), "conteúdo");
    }
}

TEST(caminhos, abrir_exclusivo_recusa_arquivo_existente) {
    teste::pasta_temporaria tmp;
    // The x in the mode asks for exclusive creation: this first call makes the file, and the same
    // call again must fail instead of emptying it.
    std::FILE* f = abrir("já existe.tmp", "wbx");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Cleared before each call, so the value checked afterwards was set by that call.
    errno = 0;
    EXPECT_EQ(abrir("já existe.tmp", "wbx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    errno = 0;
    EXPECT_EQ(abrir("não existe/x.tmp", "wbx"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(caminhos, substituir_troca_o_arquivo_de_uma_vez) {
    teste::pasta_temporaria tmp;
    const std::string destino = "Resultado São João.xlsx";
    teste::gravar_arquivo(de_utf8(destino), "antigo");
    teste::gravar_arquivo(de_utf8(".~temporário"), "novo");
    // The result is a std::error_code, which converts to false when there is no error:
    // EXPECT_FALSE here means the replacement worked.
    EXPECT_FALSE(substituir(".~temporário", destino));
    EXPECT_EQ(teste::ler_arquivo(de_utf8(destino)), "novo");
    // The source is moved, not copied, so its old name must be gone.
    EXPECT_FALSE(fs::exists(de_utf8(".~temporário")));
    // Into place where nothing was yet.
    teste::gravar_arquivo(de_utf8("outro ç"), "primeiro");
    EXPECT_FALSE(substituir("outro ç", "Novo Relatório.xlsx"));
    EXPECT_EQ(teste::ler_arquivo(de_utf8("Novo Relatório.xlsx")), "primeiro");
}

TEST(caminhos, substituir_sem_origem_falha_e_nao_toca_no_destino) {
    teste::pasta_temporaria tmp;
    teste::gravar_arquivo(de_utf8("Relatório.xlsx"), "fica");
    const std::error_code ec = substituir("não existe", "Relatório.xlsx");
    ASSERT_TRUE(ec);
    EXPECT_EQ(motivo_substituicao(ec),
              "não foi possível substituir o arquivo (arquivo ou pasta inexistente)");
    // A failed replacement must leave the old content whole, so the target can't have been removed
    // beforehand.
    EXPECT_EQ(teste::ler_arquivo(de_utf8("Relatório.xlsx")), "fica");
}

TEST(caminhos, pasta_do_executavel_existe_e_tem_o_programa) {
    const fs::path pasta = pasta_do_executavel(nullptr);
    ASSERT_FALSE(pasta.empty());
    EXPECT_TRUE(fs::is_directory(pasta));
#ifdef _WIN32
    EXPECT_TRUE(fs::exists(pasta / "caminhos_test.exe"));
#else
    EXPECT_TRUE(fs::exists(pasta / "caminhos_test"));
#endif
}

// The workbook writer end to end: an accented name in an accented folder, written over an
// earlier file, and no temporary file left behind.
TEST(caminhos, planilha_com_nome_acentuado_substitui_a_anterior) {
    teste::pasta_temporaria tmp;
    fs::create_directory(de_utf8("resultados ç"));
    const std::string alvo = "resultados ç/Relatório de Pagamentos – São João.xlsx";
    teste::gravar_arquivo(de_utf8(alvo), "antigo");
    xlsx::aba a;
    a.nome = "Dados";
    a.celulas = {{std::string("Serviço")}, {1234.56}};
    const std::vector<xlsx::aba> abas{a};
    xlsx::salvar(alvo, abas);
    // An .xlsx file is a zip archive, which begins with "PK"; the earlier content "antigo" would
    // fail here.
    EXPECT_EQ(teste::ler_arquivo(de_utf8(alvo)).substr(0, 2), "PK");
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(de_utf8("resultados ç")))
        nomes.push_back(utf8(e.path().filename()));
    EXPECT_THAT(nomes, ::testing::ElementsAre("Relatório de Pagamentos – São João.xlsx"));
}

TEST(sistema, processo_e_disco) {
    EXPECT_GT(sistema::id_do_processo(), 0);
    // The test's own process is the one id sure to be running.
    EXPECT_TRUE(sistema::processo_existe(sistema::id_do_processo()));
    // Far above any process id the system hands out.
    EXPECT_FALSE(sistema::processo_existe(2000000000L));
    EXPECT_FALSE(sistema::disco_cheio(""));
}

}  // namespace
}  // namespace velmora::caminhos
