// The processing run against damaged and hostile inputs, and against a result folder that
// cannot be written. Whatever an input holds, the run logs one "ERRO: ..." line for it in
// Portuguese that says what is wrong, writes no workbook for it, leaves an earlier workbook
// of that name as it was, and goes on with the next input to its normal end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "apoio.h"
#include "base/texto.h"
#include "correspondencia/gerar_percentuais.h"
#include "digitalizado.h"
#include "execucao/processamento.h"
#include "execucao/processamento_interno.h"
#include "extracao/pipeline.h"
#include "hostis.h"
#include "pdf_sintetico.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"

using namespace velmora;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const std::string H = "[12:34:56]  ";
const std::string R = H + "       ";
const std::string ERRO = R + "ERRO: ";
const std::string PERCENTUAIS = "entrada/percentuais.xlsx";

// ---------------------------------------------------------------------------------------
// Running and reading the log

struct registro_execucao {
    std::vector<std::string> mensagens;
    processamento::resumo_execucao resumo;
    bool flag_limpa_no_fim = false;
};

registro_execucao executar(const std::vector<std::string>& entradas) {
    processamento::estado_compartilhado estado;
    estado.processing = true;
    registro_execucao r;
    r.resumo = processamento::execucao(estado, [] {
                   return std::string("12:34:56");
               })._processar_thread(entradas, PERCENTUAIS);
    while (auto m = estado.msg_queue.tentar_retirar()) {
        if (*m == processamento::MSG_FIM) r.flag_limpa_no_fim = !estado.processing;
        r.mensagens.push_back(*m);
    }
    return r;
}

/// The log lines of each input, from its "[k/n] nome" line to the last line before the next
/// input or the closing line.
std::vector<std::vector<std::string>> blocos(const registro_execucao& r) {
    std::vector<std::vector<std::string>> b;
    for (const auto& m : r.mensagens) {
        if (!m.starts_with(H)) continue;
        if (m.starts_with(H + "\nConcluído: ")) break;
        if (m.starts_with(H + "[")) b.emplace_back();
        if (!b.empty()) b.back().push_back(m);
    }
    return b;
}

/// The run reached its normal end: closing line, last progress, the final status
/// ("Concluído!" or, when some input failed, "Concluído com erros: ..."), done message.
void conferir_fim_normal(const registro_execucao& r, std::size_t total) {
    ASSERT_GE(r.mensagens.size(), 4u);
    const auto n = r.mensagens.size();
    EXPECT_THAT(r.mensagens[n - 4],
                StartsWith(H + "\nConcluído: " + std::to_string(r.resumo.sucesso) + "/" +
                           std::to_string(total) + " PDF(s) em "));
    EXPECT_EQ(r.mensagens[n - 3], "__PROGRESS__:1.0");
    const std::size_t falhas = total - r.resumo.sucesso;
    EXPECT_EQ(r.mensagens[n - 2],
              falhas == 0 ? std::string("__STATUS__:Concluído!")
                          : "__STATUS__:Concluído com erros: " + std::to_string(falhas) + " de " +
                                std::to_string(total) + " arquivo(s) falharam");
    EXPECT_EQ(r.mensagens[n - 1], processamento::MSG_FIM);
    EXPECT_TRUE(r.flag_limpa_no_fim);
    EXPECT_EQ(r.resumo.total, total);
}

// Words that only an English message or a library's own report would hold. A user-facing
// message is Portuguese and names what is wrong in the user's terms.
const std::set<std::string> PALAVRAS_ESTRANGEIRAS = {
    "error",       "errors",    "failed",    "failure",  "invalid",   "cannot",    "unable",
    "syntax",      "token",     "malformed", "corrupt",  "corrupted", "exception", "unexpected",
    "alloc",       "memory",    "range",     "read",     "write",     "open",      "file",
    "such",        "directory", "the",       "and",      "not",       "found",     "unknown",
    "unsupported", "stream",    "object",    "expected", "missing",   "damaged",   "password",
    "encrypted",   "broken",    "repair",    "warning",  "internal",  "what",      "std",
    "substr",      "terminate", "page",      "document", "is",        "of",        "to",
    "at",          "with",      "from",      "xref",     "trailer",   "startxref", "endobj",
};

/// The message of a clean failure: one line, of sensible length, Portuguese, no library
/// report, and not the run's fallback for an unexpected exception (that one is a bug).
void conferir_mensagem(const std::string& mensagem) {
    SCOPED_TRACE(mensagem);
    EXPECT_EQ(mensagem.find('\n'), std::string::npos);
    EXPECT_LT(texto::tamanho(mensagem), 400u);
    EXPECT_THAT(mensagem, ::testing::Not(StartsWith("falha interna")));
    EXPECT_EQ(mensagem.find("::"), std::string::npos);
    std::string palavra;
    for (const char c : mensagem + " ") {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80) {
            palavra += static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
            continue;
        }
        EXPECT_FALSE(PALAVRAS_ESTRANGEIRAS.count(palavra)) << "palavra estrangeira: " << palavra;
        palavra.clear();
    }
}

std::vector<std::string> linhas_de_erro(const std::vector<std::string>& bloco) {
    std::vector<std::string> r;
    for (const auto& l : bloco)
        if (l.starts_with(ERRO)) r.push_back(l.substr(ERRO.size()));
    return r;
}

// ---------------------------------------------------------------------------------------
// Inputs

void gravar_percentuais() {
    fs::create_directories(fs::path(PERCENTUAIS).parent_path());
    xlsx::salvar(PERCENTUAIS,
                 {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
}

/// An expense spreadsheet that the run processes without error.
void gravar_despesas(const std::string& caminho) {
    tabela t;
    t.colunas = {"Credor", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)"};
    t.linhas = {{std::string("LIMPA TUDO LTDA"), std::string("12.345.678/0001-90"),
                 std::string("3.3.90.39 - Limpeza e conservação"), 1000.0},
                {std::string("PAPELARIA CENTRAL"), std::string("98.765.432/0001-10"),
                 std::string("339030 – Material de consumo"), std::string("250,00")}};
    xlsx::salvar(caminho, {xlsx::aba_de_tabela("Despesas", t)});
}

/// The bundled text PDFs. The scanned sample is left out: its damaged copies would break the
/// same file structure as the others', each read by OCR for seconds a page.
// The hang guard of one hostile input; the sanitizers make the same work many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto LIMITE_POR_ENTRADA = std::chrono::seconds(120);
#else
constexpr auto LIMITE_POR_ENTRADA = std::chrono::seconds(10);
#endif

// The length of the "very long line" inputs: 1 MiB, where the patterns took minutes before
// lines were bounded. Under AddressSanitizer a smaller line shows the same refusal: there
// every realloc copies, and MuPDF grows a text span one step at a time, so one 1 MiB text
// operator alone takes minutes inside MuPDF (about a second without the sanitizer). Even
// 64 KiB took over the page's 4-second read limit there on a loaded machine; 16 KiB is still
// four times the longest line a report may have.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t LINHA_LONGA = std::size_t{1} << 14;
#else
constexpr std::size_t LINHA_LONGA = std::size_t{1} << 20;
#endif

std::vector<fs::path> amostras_pdf() {
    const fs::path pasta = fs::path(VELMORA_FIXTURES).parent_path().parent_path() / "samples";
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.path().extension() == ".pdf" &&
            e.path().filename().string().find("DIGITALIZADO") == std::string::npos)
            r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
}

/// `bytes` with `n` bits flipped at positions drawn from `semente` (the same every run).
std::string com_bits_trocados(std::string bytes, std::uint32_t semente, int n = 8) {
    std::mt19937 gerador(semente);
    for (int i = 0; i < n && !bytes.empty(); ++i) {
        const std::uint32_t pos = gerador() % bytes.size();
        bytes[pos] = static_cast<char>(bytes[pos] ^ (1u << (gerador() % 8)));
    }
    return bytes;
}

/// The workbook at `caminho` with part `parte` replaced by `conteudo`.
void trocar_parte(const std::string& caminho, const std::string& parte,
                  const std::string& conteudo) {
    int codigo = 0;
    zip_t* z = zip_open(caminho.c_str(), 0, &codigo);
    ASSERT_NE(z, nullptr);
    const zip_int64_t i = zip_name_locate(z, parte.c_str(), 0);
    ASSERT_GE(i, 0) << parte;
    zip_source_t* s = zip_source_buffer(z, conteudo.data(), conteudo.size(), 0);
    ASSERT_EQ(zip_file_replace(z, static_cast<zip_uint64_t>(i), s, ZIP_FL_ENC_UTF_8), 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
    ASSERT_EQ(zip_close(z), 0);
}

const std::string NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

/// One page that holds a single 2×2 grey image and no text, as a scanned report would.
std::string pdf_so_com_imagem() {
    const std::string imagem = "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /G /BPC 8 ID " +
                               std::string("\x10\x80\xC0\xFF", 4) + " EI Q\n";
    return sintetico::pdf_de_objetos({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
        sintetico::fluxo("", imagem),
    });
}

/// A 9 KB page whose form XObjects each draw the next twice, `niveis` deep.
std::string pdf_em_leque(int niveis, int paginas_antes = 0) {
    const std::string fonte = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The ordinary pages come after the forms: objects 6 + niveis on, a page and its content each.
    std::string filhos;
    for (int k = 0; k < paginas_antes; ++k) filhos += std::to_string(6 + niveis + 2 * k) + " 0 R ";
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + filhos + "3 0 R] /Count " + std::to_string(paginas_antes + 1) +
            " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
        "/XObject << /X 6 0 R >> /Font << /F 5 0 R >> >> >>",
        sintetico::fluxo("", "/X Do"),
        fonte,
    };
    for (int k = 0; k < niveis; ++k) {
        const int proximo = 7 + k;  // object numbers: this form is 6 + k
        const bool ultimo = k + 1 == niveis;
        objetos.push_back(sintetico::fluxo(
            "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F 5 0 R >>" +
                (ultimo ? std::string()
                        : " /XObject << /Y " + std::to_string(proximo) + " 0 R >>") +
                " >>",
            ultimo ? "BT /F 10 Tf 10 10 Td (Credor.: 1 X) Tj ET" : "/Y Do /Y Do"));
    }
    for (int k = 0; k < paginas_antes; ++k) {
        objetos.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                          std::to_string(7 + niveis + 2 * k) +
                          " 0 R /Resources << /Font << /F 5 0 R >> >> >>");
        objetos.push_back(sintetico::fluxo("", "BT /F 10 Tf 10 100 Td (Credor.: 1 X) Tj ET"));
    }
    return sintetico::pdf_de_objetos(objetos);
}

/// A page tree that lists `n` pages whose objects the file does not hold; with `primeira`,
/// a real first page comes before them.
std::string pdf_sem_paginas(int n, bool primeira) {
    std::string filhos = primeira ? "3 0 R " : "";
    for (int i = 0; i < n; ++i) filhos += std::to_string(1000000 + i) + " 0 R ";
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + filhos + "] /Count " + std::to_string(n + primeira) + " >>"};
    if (primeira) {
        objetos.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << "
            "/Font << /F 5 0 R >> >> >>");
        objetos.push_back(sintetico::fluxo(
            "", "BT /F 10 Tf 40 700 Td (Credor.........: 12.345.678/0001-90 ACME LTDA) Tj ET"));
        objetos.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    }
    return sintetico::pdf_de_objetos(objetos);
}

/// A hostile input: its file and what its error line must say; `mensagem` null for a
/// damaged copy that may still read (it then must simply succeed).
struct caso {
    std::string arquivo;
    const char* mensagem;
};

}  // namespace

// ---------------------------------------------------------------------------------------

TEST(entradas_hostis, entradas_danificadas_falham_uma_a_uma_sem_estragar_resultados) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    fs::create_directories("ruins");

    // A genuine result workbook, copied below under the stem of every hostile input, stands
    // for the result of an earlier run that a failed input must leave alone.
    gravar_despesas("despesas.xlsx");
    {
        const auto r = executar({"despesas.xlsx"});
        ASSERT_EQ(r.resumo.sucesso, 1u) << ::testing::PrintToString(r.mensagens);
    }
    const std::string anterior = teste::ler_arquivo("resultados/despesas_irrf.xlsx");
    ASSERT_FALSE(anterior.empty());

    std::vector<caso> casos;
    const auto adicionar = [&](const std::string& nome, const std::string& bytes,
                               const char* mensagem) {
        teste::gravar_arquivo("ruins/" + nome, bytes);
        casos.push_back({"ruins/" + nome, mensagem});
    };
    const auto copias_danificadas = [&](const std::string& radical, const std::string& sufixo,
                                        const std::string& bytes, const char* vazio) {
        for (const int pct : {0, 10, 50, 90, 99}) {
            const std::size_t n = pct == 0 ? 1 : bytes.size() * pct / 100;
            adicionar(radical + "_cortado_" + std::to_string(pct) + sufixo, bytes.substr(0, n),
                      nullptr);
        }
        for (std::uint32_t semente = 1; semente <= 5; ++semente)
            adicionar(radical + "_bits_" + std::to_string(semente) + sufixo,
                      com_bits_trocados(bytes, semente), nullptr);
        adicionar(radical + "_vazio" + sufixo, "", vazio);
    };

    for (const fs::path& amostra : amostras_pdf())
        copias_danificadas(amostra.stem().string(), ".pdf", teste::ler_arquivo(amostra),
                           "não é um PDF válido");
    copias_danificadas("despesas", ".xlsx", teste::ler_arquivo("despesas.xlsx"),
                       "não é uma planilha Excel");
    copias_danificadas("calc", ".xls", teste::ler_arquivo(teste::fixture("planilhas/calc.xls")),
                       "não é uma planilha Excel");

    sintetico::pagina pagina;
    pagina.textos.push_back({72, 100, "Credor.........: 12.345.678/0001-90 ACME LTDA"});
    sintetico::gravar_pdf("ruins/protegido.pdf", {pagina}, "senha");
    casos.push_back({"ruins/protegido.pdf", "protegido por senha"});

    adicionar("digitalizado.pdf", pdf_so_com_imagem(), pipeline::ERRO_SEM_TEXTO);
    sintetico::pagina so_moldura;
    so_moldura.retangulos.push_back({50, 50, 400, 200});
    sintetico::gravar_pdf("ruins/so_moldura.pdf", {so_moldura});
    casos.push_back({"ruins/so_moldura.pdf", pipeline::ERRO_SEM_TEXTO});

    // Two services of one supplier at 10^308 each: every amount is a double, their sum in
    // the reconciliation is not.
    const std::string enorme = "01/02/2021 1" + std::string(308, '0') + ",00";
    sintetico::pagina valores_enormes;
    valores_enormes.textos = {{40, 100, "Credor.........: 12.345.678/0001-90 ACME LTDA"},
                              {40, 120, "3.3.90.39.99 SERVICOS DE LIMPEZA"},
                              {40, 140, enorme, 1.0},
                              {40, 160, "3.3.90.39.98 LOCACAO DE VEICULOS"},
                              {40, 180, enorme, 1.0}};
    sintetico::gravar_pdf("ruins/valores_enormes.pdf", {valores_enormes});
    casos.push_back({"ruins/valores_enormes.pdf", "fora do alcance"});

    // 300 MiB of blanks inside the sheet, a few hundred KiB once compressed.
    gravar_despesas("ruins/bomba.xlsx");
    trocar_parte("ruins/bomba.xlsx", "xl/worksheets/sheet1.xml",
                 "<worksheet xmlns='" + NS + "'><sheetData>" + std::string(300u << 20, ' ') +
                     "</sheetData></worksheet>");
    ASSERT_LT(fs::file_size("ruins/bomba.xlsx"), 2u << 20);
    casos.push_back({"ruins/bomba.xlsx", "256 MiB"});

    // An external entity that would pull a local file into a cell, and entities that
    // expand a thousandfold at each level.
    gravar_despesas("ruins/entidade_externa.xlsx");
    trocar_parte("ruins/entidade_externa.xlsx", "xl/worksheets/sheet1.xml",
                 "<?xml version='1.0'?><!DOCTYPE worksheet [<!ENTITY segredo SYSTEM "
                 "'file:///etc/hostname'>]><worksheet xmlns='" +
                     NS +
                     "'><sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>&segredo;</t></is>"
                     "</c></row></sheetData></worksheet>");
    casos.push_back({"ruins/entidade_externa.xlsx", "DOCTYPE"});
    std::string risos = "<!DOCTYPE worksheet [<!ENTITY r0 'ha'>";
    for (int i = 1; i < 8; ++i) {
        risos += "<!ENTITY r" + std::to_string(i) + " '";
        for (int k = 0; k < 1000; ++k) risos += "&r" + std::to_string(i - 1) + ";";
        risos += "'>";
    }
    gravar_despesas("ruins/risos.xlsx");
    trocar_parte("ruins/risos.xlsx", "xl/worksheets/sheet1.xml",
                 "<?xml version='1.0'?>" + risos + "]><worksheet xmlns='" + NS +
                     "'><sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>&r7;</t></is></c>"
                     "</row></sheetData></worksheet>");
    casos.push_back({"ruins/risos.xlsx", "DOCTYPE"});

    std::vector<std::string> entradas;
    for (const auto& c : casos) {
        fs::copy_file("resultados/despesas_irrf.xlsx",
                      "resultados/" + texto::radical(c.arquivo) + "_irrf.xlsx");
        entradas.push_back(c.arquivo);
    }
    gravar_despesas("depois.xlsx");
    entradas.push_back("depois.xlsx");

    const registro_execucao r = executar(entradas);
    conferir_fim_normal(r, entradas.size());
    const auto b = blocos(r);
    ASSERT_EQ(b.size(), entradas.size());

    for (std::size_t i = 0; i < casos.size(); ++i) {
        const caso& c = casos[i];
        SCOPED_TRACE(c.arquivo);
        const std::string resultado = "resultados/" + texto::radical(c.arquivo) + "_irrf.xlsx";
        const auto erros = linhas_de_erro(b[i]);
        if (c.mensagem || !erros.empty()) {
            ASSERT_EQ(erros.size(), 1u) << ::testing::PrintToString(b[i]);
            EXPECT_EQ(b[i].back(), ERRO + erros[0]);  // nothing after the error for this input
            conferir_mensagem(erros[0]);
            if (c.mensagem) {
                EXPECT_THAT(erros[0], HasSubstr(c.mensagem));
            }
            EXPECT_EQ(teste::ler_arquivo(resultado), anterior) << "resultado anterior alterado";
        } else {
            // A damaged copy that still reads: it succeeds, with a workbook that reads back.
            ASSERT_GE(b[i].size(), 2u);
            EXPECT_EQ(b[i][b[i].size() - 2],
                      R + "Salvo: " + fs::path(resultado).filename().string());
            EXPECT_EQ(b[i].back(), R + "Resumo: " + texto::radical(c.arquivo) + "_resumo.pdf");
            EXPECT_NO_THROW(leitor_planilha::ler_tabela(resultado));
        }
        EXPECT_FALSE(fs::exists("resultados/" + texto::radical(c.arquivo) + "_irrf_2.xlsx"));
    }
    EXPECT_EQ(b.back().back(), R + "Resumo: depois_resumo.pdf");

    // Nothing half-written is left behind, and no entity reached the log.
    for (const auto& e : fs::directory_iterator("resultados"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    const std::string maquina = texto::aparar(teste::ler_arquivo("/etc/hostname"));
    for (const auto& m : r.mensagens) {
        if (!maquina.empty()) {
            EXPECT_EQ(m.find(maquina), std::string::npos) << m;
        }
    }
}

// ---------------------------------------------------------------------------------------
// A result folder that cannot be written

namespace {

/// Copies of a good PDF and a good spreadsheet, the inputs of the folder tests.
std::vector<std::string> entradas_boas() {
    fs::copy_file(amostras_pdf().front(), "relatorio.pdf");
    gravar_despesas("planilha.xlsx");
    return {"relatorio.pdf", "planilha.xlsx"};
}

/// Every input failed with one clean error line that names `onde`, the run still ended
/// normally, and the inputs are as they were.
void conferir_falha_de_gravacao(const std::vector<std::string>& entradas,
                                const std::vector<std::string>& conteudos, const char* onde) {
    const registro_execucao r = executar(entradas);
    conferir_fim_normal(r, entradas.size());
    EXPECT_EQ(r.resumo.sucesso, 0u);
    const auto b = blocos(r);
    ASSERT_EQ(b.size(), entradas.size());
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        SCOPED_TRACE(entradas[i]);
        const auto erros = linhas_de_erro(b[i]);
        ASSERT_EQ(erros.size(), 1u) << ::testing::PrintToString(b[i]);
        EXPECT_EQ(b[i].back(), ERRO + erros[0]);
        conferir_mensagem(erros[0]);
        EXPECT_THAT(erros[0], HasSubstr(onde));
        EXPECT_EQ(teste::ler_arquivo(entradas[i]), conteudos[i]);
    }
}

std::vector<std::string> conteudos(const std::vector<std::string>& arquivos) {
    std::vector<std::string> r;
    for (const auto& a : arquivos) r.push_back(teste::ler_arquivo(a));
    return r;
}

/// Whether a new file can be created in `pasta` (the probe is removed again).
bool pode_criar_em(const fs::path& pasta) {
    const std::string sonda = (pasta / ".velmora-sonda").string();
    std::FILE* f = std::fopen(sonda.c_str(), "wbx");
    if (!f) return false;
    std::fclose(f);
    std::remove(sonda.c_str());
    return true;
}

}  // namespace

TEST(entradas_hostis, arquivo_no_lugar_da_pasta_resultados) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const auto entradas = entradas_boas();
    teste::gravar_arquivo("resultados", "não é uma pasta");
    conferir_falha_de_gravacao(entradas, conteudos(entradas), "'resultados'");
    EXPECT_EQ(teste::ler_arquivo("resultados"), "não é uma pasta");
}

TEST(entradas_hostis, pasta_resultados_somente_leitura) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const auto entradas = entradas_boas();
    fs::create_directory("resultados");
    gravar_despesas("resultados/planilha_irrf.xlsx");
    const std::string anterior = teste::ler_arquivo("resultados/planilha_irrf.xlsx");
    teste::como_usuario_comum([&] {
        fs::permissions("resultados", fs::perms::owner_read | fs::perms::owner_exec);
        ASSERT_FALSE(pode_criar_em("resultados"));
        conferir_falha_de_gravacao(entradas, conteudos(entradas), "resultados/");
        EXPECT_EQ(teste::ler_arquivo("resultados/planilha_irrf.xlsx"), anterior);
        fs::permissions("resultados", fs::perms::owner_all);
        std::vector<std::string> dentro;
        for (const auto& e : fs::directory_iterator("resultados"))
            dentro.push_back(e.path().filename().string());
        EXPECT_EQ(dentro, std::vector<std::string>{"planilha_irrf.xlsx"});
    });
}

TEST(entradas_hostis, pasta_no_lugar_do_resultado) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const auto entradas = entradas_boas();
    // As when the workbook cannot be replaced (another program holds it): the new one is
    // written beside it and cannot be moved over it.
    for (const char* nome : {"resultados/relatorio_irrf.xlsx/x", "resultados/planilha_irrf.xlsx/x"})
        teste::gravar_arquivo(nome, "conteúdo");
    conferir_falha_de_gravacao(entradas, conteudos(entradas), "não foi possível substituir");
    std::vector<std::string> dentro;
    for (const auto& e : fs::directory_iterator("resultados"))
        dentro.push_back(e.path().filename().string());
    std::sort(dentro.begin(), dentro.end());
    EXPECT_EQ(dentro, (std::vector<std::string>{"planilha_irrf.xlsx", "relatorio_irrf.xlsx"}));
    EXPECT_EQ(teste::ler_arquivo("resultados/planilha_irrf.xlsx/x"), "conteúdo");
}

// ---------------------------------------------------------------------------------------
// Bounded work, safe messages: every hostile input ends within its time with one error
// line, the input after it is processed, no temporary file stays and no line is forged.

namespace {

/// A workbook whose first sheet holds `linhas` (sheetData XML) over the shared strings
/// `textos` (the items of <sst>), zipped by hand: the shape a spreadsheet program writes.
void gravar_xlsx_feita(const std::string& caminho, const std::string& linhas,
                       const std::string& textos) {
    const std::string tipo = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::map<std::string, std::string> partes = {
        {"xl/workbook.xml",
         "<workbook xmlns='" + NS + "' xmlns:r='" + tipo.substr(0, tipo.size() - 1) +
             "'><sheets><sheet name='Plan1' sheetId='1' r:id='rId1'/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
         "<Relationship Id='rId1' Type='" +
             tipo + "worksheet' Target='worksheets/sheet1.xml'/><Relationship Id='rId2' Type='" +
             tipo + "sharedStrings' Target='sharedStrings.xml'/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst xmlns='" + NS + "'>" + textos + "</sst>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns='" + NS + "'><sheetData>" + linhas + "</sheetData></worksheet>"},
    };
    int e = 0;
    zip_t* z = zip_open(caminho.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    ASSERT_NE(z, nullptr);
    for (const auto& [nome, conteudo] : partes) {
        zip_source_t* s = zip_source_buffer(z, conteudo.data(), conteudo.size(), 0);
        const zip_int64_t i = zip_file_add(z, nome.c_str(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
    }
    ASSERT_EQ(zip_close(z), 0);
}

/// An expense spreadsheet with the usual columns and one row per item of `linhas`.
void gravar_despesas_com(const std::string& caminho,
                         const std::vector<std::vector<celula>>& linhas) {
    tabela t;
    t.colunas = {"Credor", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)"};
    t.linhas = linhas;
    xlsx::salvar(caminho, {xlsx::aba_de_tabela("Despesas", t)});
}

/// A one-page report whose third line is `linha`, in a font small enough for any length.
void gravar_pdf_com_linha(const std::string& caminho, const std::string& linha) {
    sintetico::pagina p;
    p.textos = {{40, 100, "Credor.........: 12.345.678/0001-90 ACME LTDA"},
                {40, 120, "3.3.90.39.99 SERVICOS DE LIMPEZA"},
                {0, 140, linha, 0.01}};
    sintetico::gravar_pdf(caminho, {p});
}

std::string repetir(const std::string& s, std::size_t bytes) {
    std::string r;
    while (r.size() < bytes) r += s;
    return r;
}

/// Whether `s` holds a control character (C0 other than none, DEL, C1, U+2028, U+2029).
bool tem_controle(const std::string& s) {
    for (const char32_t c : texto::para_u32(s))
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    return false;
}

/// Every message of the run is one line: the closing line's leading line feed is the only
/// control character, and no line reads as the log line of another input's result.
void conferir_linhas(const registro_execucao& r, const std::string& forjado) {
    for (const auto& m : r.mensagens) {
        SCOPED_TRACE(m);
        const std::string corpo = m.starts_with(H + "\nConcluído: ") ? m.substr(H.size() + 1) : m;
        EXPECT_FALSE(tem_controle(corpo));
        if (!forjado.empty()) {
            EXPECT_EQ(m.find("\n" + forjado), std::string::npos);
        }
    }
}

struct caso_hostil {
    std::string nome;                       ///< what the row shows
    std::function<std::string()> preparar;  ///< writes the input, returns its path
    const char* mensagem;                   ///< in its error line; null: it must succeed
};

}  // namespace

TEST(entradas_hostis, cada_entrada_hostil_termina_a_tempo_com_uma_linha_de_erro) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas("depois.xlsx");
    fs::create_directories("h");
    const std::string forjado = "[12:34:56]         Salvo: forjado_irrf.xlsx";

    const std::vector<caso_hostil> casos = {
        {"FIFO",
         [] {
             EXPECT_EQ(::mkfifo("h/fila.pdf", 0600), 0);
             return std::string("h/fila.pdf");
         },
         "não é um arquivo comum"},
        {"ligação para /dev/zero",
         [] {
             fs::create_symlink("/dev/zero", "h/zero.xlsx");
             return std::string("h/zero.xlsx");
         },
         "não é um arquivo comum"},
        {"/dev/urandom", [] { return std::string("/dev/urandom"); }, "não é um arquivo comum"},
        {"linha muito longa: 1.111.111…",
         [] {
             gravar_pdf_com_linha("h/milhares.pdf", "1" + repetir(".111", LINHA_LONGA) + ",1");
             return std::string("h/milhares.pdf");
         },
         "longa demais"},
        {"linha muito longa: Cod: 1 repetido",
         [] {
             gravar_pdf_com_linha("h/cod.pdf", repetir("Cod: 1 ", LINHA_LONGA) + " CNPJ/CPF x");
             return std::string("h/cod.pdf");
         },
         "longa demais"},
        {"linha muito longa: data e dígitos",
         [] {
             gravar_pdf_com_linha("h/data.pdf", "01/02/2021 " + repetir("1", LINHA_LONGA) + " ,11");
             return std::string("h/data.pdf");
         },
         "longa demais"},
        {"linha de 4 KB, logo abaixo do limite",
         [] {
             gravar_pdf_com_linha("h/quase.pdf", "01/02/2021 1" + repetir(".111", 4000) + " 1,11");
             return std::string("h/quase.pdf");
         },
         nullptr},
        {"formulários em leque, 30 níveis",
         [] {
             const std::string pdf = pdf_em_leque(30);
             EXPECT_LT(pdf.size(), 10000u);
             teste::gravar_arquivo("h/leque.pdf", pdf);
             return std::string("h/leque.pdf");
         },
         "mais de 4 segundos"},
        // The time of each page is its own, whatever the pages read before it took.
        {"formulários em leque na página 4, depois de três páginas comuns",
         [] {
             teste::gravar_arquivo("h/leque_4.pdf", pdf_em_leque(30, 3));
             return std::string("h/leque_4.pdf");
         },
         "página 4 do PDF 'h/leque_4.pdf': o conteúdo da página levou mais de 4 segundos"},
        {"100.000 páginas ausentes",
         [] {
             teste::gravar_arquivo("h/sem_paginas.pdf", pdf_sem_paginas(100000, false));
             return std::string("h/sem_paginas.pdf");
         },
         "não está nele"},
        {"uma página e 10.000 ausentes",
         [] {
             teste::gravar_arquivo("h/quase_sem_paginas.pdf", pdf_sem_paginas(10000, true));
             return std::string("h/quase_sem_paginas.pdf");
         },
         "página 2"},
        {"quebra de linha numa célula de valor",
         [&] {
             gravar_despesas_com("h/celula.xlsx",
                                 {{std::string("ACME LTDA"), std::string("12.345.678/0001-90"),
                                   std::string("Limpeza"), std::string("12,00\n" + forjado)}});
             return std::string("h/celula.xlsx");
         },
         "Valor inválido"},
        {"quebra de linha e escape no nome do arquivo",
         [&] {
             const std::string nome = "h/x\r\x1b[2K\n" + forjado + ".pdf";
             teste::gravar_arquivo(nome, "não é um PDF");
             return nome;
         },
         "não é um PDF válido"},
        {"16.384 cabeçalhos com um texto de 32 KB",
         [] {
             std::string linha = "<row r='1'>";
             for (int c = 0; c < 16384; ++c) linha += "<c t='s'><v>0</v></c>";
             linha += "</row>";
             gravar_xlsx_feita("h/cabecalhos.xlsx", linha,
                               "<si><t>" + std::string(32000, 'C') + "\u2028x</t></si>");
             EXPECT_LT(fs::file_size("h/cabecalhos.xlsx"), 100000u);
             return std::string("h/cabecalhos.xlsx");
         },
         "16384 colunas ao todo"},
        {"nome de 240 caracteres",
         [] {
             const std::string nome = "h/" + std::string(240, 'n') + ".xlsx";
             gravar_despesas(nome);
             return nome;
         },
         nullptr},
    };

    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string entrada = c.preparar();
        const auto inicio = std::chrono::steady_clock::now();
        const registro_execucao r = executar({entrada, "depois.xlsx"});
        const auto duracao = std::chrono::steady_clock::now() - inicio;
        EXPECT_LT(duracao, LIMITE_POR_ENTRADA);  // a hang guard, not a speed figure
        conferir_fim_normal(r, 2);
        conferir_linhas(r, forjado);
        const auto b = blocos(r);
        ASSERT_EQ(b.size(), 2u);
        const auto erros = linhas_de_erro(b[0]);
        if (c.mensagem) {
            ASSERT_EQ(erros.size(), 1u) << ::testing::PrintToString(b[0]);
            EXPECT_EQ(b[0].back(), ERRO + erros[0]);
            conferir_mensagem(erros[0]);
            EXPECT_THAT(erros[0], HasSubstr(c.mensagem));
        } else {
            EXPECT_TRUE(erros.empty()) << ::testing::PrintToString(b[0]);
            EXPECT_THAT(b[0].back(), StartsWith(R + "Resumo: "));
        }
        EXPECT_EQ(b[1].back(), R + "Resumo: depois_resumo.pdf");
        for (const auto& e : fs::directory_iterator("resultados"))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
}

TEST(entradas_hostis, nenhuma_linha_do_registro_traz_controle_vindo_da_entrada) {
    // Property: file names, cell texts and header texts of random bytes, control characters
    // of every kind among them, never put a control character into a message of the run.
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    fs::create_directories("p");
    std::mt19937 gerador(18);
    const auto texto_hostil = [&](std::size_t n) {
        static const std::vector<std::string> pedacos = {
            "\n",   "\r",       "\x1b[31m", "\t",           std::string(1, '\0'),
            "\x7f", "\xC2\x85", "\xC2\x9B", "\xE2\x80\xA8", "\xE2\x80\xA9",
            "\xFF", "a",        "Salvo: ",  "[12:34:56]  ", "ç"};
        std::string s;
        while (s.size() < n) s += pedacos[gerador() % pedacos.size()];
        return s;
    };
    std::vector<std::string> entradas;
    for (int i = 0; i < 12; ++i) {
        std::string nome = texto_hostil(20);
        for (char& ch : nome)
            if (ch == '/' || ch == '\0') ch = '_';
        const std::string base = "p/" + std::to_string(i) + nome;
        switch (i % 3) {
            case 0:  // a name that reaches "[k/n] …", the status and the error line
                teste::gravar_arquivo(base + ".pdf", texto_hostil(50));
                entradas.push_back(base + ".pdf");
                break;
            case 1:  // an amount cell that the error quotes
                gravar_despesas_com(base + ".xlsx", {{std::string("ACME"), std::string("1/1"),
                                                      std::string("Limpeza"), texto_hostil(40)}});
                entradas.push_back(base + ".xlsx");
                break;
            default: {  // headers that the missing-columns error lists
                tabela t;
                for (int k = 0; k < 5; ++k) t.colunas.push_back(texto_hostil(15));
                xlsx::salvar(base + ".xlsx", {xlsx::aba_de_tabela("A", t)});
                entradas.push_back(base + ".xlsx");
            }
        }
    }
    const registro_execucao r = executar(entradas);
    conferir_fim_normal(r, entradas.size());
    EXPECT_EQ(blocos(r).size(), entradas.size());
    conferir_linhas(r, "");
    for (const auto& m : r.mensagens) {
        if (!m.starts_with(processamento::PREFIXO_STATUS)) continue;
        EXPECT_FALSE(tem_controle(m)) << m;
    }
}

// ---------------------------------------------------------------------------------------
// Images and scans that would hold a reader without bound (found among other projects'
// test files): each ends with one error line within its limits, the input after it is
// processed, and no library writes to standard error.

namespace {

#if !defined(__SANITIZE_ADDRESS__)
/// The most memory the process has held so far, in bytes.
std::size_t pico_de_memoria() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<std::size_t>(uso.ru_maxrss) * 1024;
}
#endif

/// A page of ordinary text, no report, as a scanner gives it at 200 dpi.
ocr::imagem_cinza pagina_de_ata() {
    sintetico::pagina ata;
    for (int i = 0; i < 30; ++i)
        ata.textos.push_back({60, 60.0 + 24 * i,
                              "Linha " + std::to_string(i + 1) +
                                  " da ata da reunião ordinária do conselho municipal",
                              11});
    sintetico::gravar_pdf("ata.pdf", {ata});
    return sintetico::renderizar_pagina("ata.pdf", 0, 200);
}

/// A scan of `paginas` pages of pagina_de_ata, whose page tree lists one page more that the
/// file does not hold: reading past the pages detection needs would end with that page's
/// error instead of the detection error.
void gravar_digitalizacao_sem_relatorio(const std::string& caminho, int paginas) {
    sintetico::gravar_pdf_de_imagem_repetida(caminho, pagina_de_ata(), paginas);
    std::string bytes = teste::ler_arquivo(caminho);
    const std::string contagem = "] /Count " + std::to_string(paginas);
    const std::size_t p = bytes.find(contagem);
    ASSERT_NE(p, std::string::npos);
    bytes.replace(p, contagem.size(), "999999 0 R] /Count " + std::to_string(paginas + 1));
    teste::gravar_arquivo(caminho, bytes);
}

}  // namespace

TEST(entradas_hostis, imagens_e_digitalizacoes_hostis_terminam_com_uma_linha_de_erro) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas("depois.xlsx");
    fs::create_directories("h");

    const struct {
        const char* nome;
        std::function<void(const std::string&)> gravar;
        std::string mensagem;
    } casos[] = {
        // Decoded, the bitmap would take 110 MB and seconds.
        {"JBIG2 de 30000 × 30000 pixels numa imagem de 8 × 8",
         [](const std::string& c) {
             sintetico::gravar_pdf_jbig2(c, sintetico::dados_jbig2(30000, 30000, 1));
         },
         "a página tem uma imagem JBIG2 grande demais para ser lida"},
        // Each region below the bitmap limit, twenty of them nine seconds of decoding inside
        // one image: the page's time stops the decoder in the middle.
        {"JBIG2 de vinte regiões de 144 milhões de pixels",
         [](const std::string& c) {
             sintetico::gravar_pdf_jbig2(c, sintetico::dados_jbig2(12000, 12000, 20));
         },
         "o conteúdo da página levou mais de 4 segundos para ser lido"},
        // MuPDF makes room for the declared data before it reads any: 3.6 GB at once.
        {"imagem embutida de 60000 × 60000 pixels com 4 bytes de dados",
         [](const std::string& c) {
             sintetico::gravar_pdf_imagem_embutida_gigante(c, 60000, 60000);
         },
         "a página precisou de mais memória que o limite de 512 MB por documento"},
        // 400 MB of text in one string, 400 KB on disk: MuPDF would hold the string whole,
        // then gigabytes for its characters. Whichever limit comes first on a loaded
        // machine, memory or the page's time, stops it.
        {"texto de 400 milhões de letras",
         [](const std::string& c) {
             sintetico::gravar_pdf_texto_gigante(c, std::size_t{400} << 20);
         },
         "e a leitura foi interrompida"},
        {"JPEG cortado numa página digitalizada",
         [](const std::string& c) { sintetico::gravar_pdf_de_jpeg_danificado(c, pagina_de_ata()); },
         "uma imagem da página está danificada e não pôde ser lida por inteiro"},
        {"digitalização de 60 páginas que não é relatório",
         [](const std::string& c) { gravar_digitalizacao_sem_relatorio(c, 60); },
         pipeline::ERRO_DETECCAO},
    };

    int k = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string entrada = "h/" + std::to_string(++k) + ".pdf";
        c.gravar(entrada);
        testing::internal::CaptureStderr();
        const auto inicio = std::chrono::steady_clock::now();
        const registro_execucao r = executar({entrada, "depois.xlsx"});
        const auto duracao = std::chrono::steady_clock::now() - inicio;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_LT(duracao, LIMITE_POR_ENTRADA);  // a hang guard, not a speed figure
        conferir_fim_normal(r, 2);
        const auto b = blocos(r);
        ASSERT_EQ(b.size(), 2u);
        const auto erros = linhas_de_erro(b[0]);
        ASSERT_EQ(erros.size(), 1u) << ::testing::PrintToString(b[0]);
        EXPECT_EQ(b[0].back(), ERRO + erros[0]);
        conferir_mensagem(erros[0]);
        EXPECT_THAT(erros[0], HasSubstr(c.mensagem));
        EXPECT_EQ(b[1].back(), R + "Resumo: depois_resumo.pdf");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // What MuPDF may hold for a document, and what the rest of the program holds besides
    // (four OCR readers among them); without the memory limit, the inline image alone took
    // 3.5 GB and the text 2.9 GB.
    EXPECT_LT(pico_de_memoria(), std::size_t{1} << 30);
#endif
}

// Tesseract without its Portuguese data: the run says so in one line of its own, and
// Tesseract's notes about the missing file stay off standard error.
TEST(entradas_hostis, ocr_sem_dados_do_idioma_e_uma_linha_de_erro_sem_ruido) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas("depois.xlsx");
    sintetico::gravar_pdf_de_imagem_repetida("digitalizado.pdf", pagina_de_ata(), 3);
    const char* antes = std::getenv("TESSDATA_PREFIX");
    const std::string anterior = antes ? antes : "";
    setenv("TESSDATA_PREFIX", (fs::current_path() / "sem_dados").c_str(), 1);
    testing::internal::CaptureStderr();
    // On a thread of its own: an OCR reader this thread made before would still work.
    registro_execucao r;
    std::thread([&] { r = executar({"digitalizado.pdf", "depois.xlsx"}); }).join();
    const std::string ruido = testing::internal::GetCapturedStderr();
    if (antes)
        setenv("TESSDATA_PREFIX", anterior.c_str(), 1);
    else
        unsetenv("TESSDATA_PREFIX");
    EXPECT_EQ(ruido, "");
    conferir_fim_normal(r, 2);
    const auto b = blocos(r);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(linhas_de_erro(b[0]),
              std::vector<std::string>{"Não foi possível iniciar o OCR: os dados do idioma "
                                       "português do Tesseract (tesseract-ocr-por) não foram "
                                       "encontrados."});
    EXPECT_EQ(b[1].back(), R + "Resumo: depois_resumo.pdf");
}
