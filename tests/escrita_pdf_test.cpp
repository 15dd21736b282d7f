#include "pdf/escrita_pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "pdf/pdf_utils.h"

using namespace velmora;
using escrita_pdf::alinhamento;
using escrita_pdf::diagramador;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

constexpr float LARGURA_DESCRICAO = 250.0f;
constexpr float LARGURA_VALOR = 120.0f;
constexpr float RESPIRO = 3.0f;  // a cell's padding

// A document of every kind of content, `nome` in a heading, a pair and a table row.
void documento(diagramador& d, const std::string& nome, const std::string& valor) {
    d.texto("Conferência " + nome, 15.0f, true);
    d.pular(20.0f);
    d.secao("Município de São João");
    d.pares({{"Entidade", "Município de São João"}, {"Fornecedor", nome}});
    d.tabela(
        {{"DESCRIÇÃO", LARGURA_DESCRICAO}, {"VALOR (R$)", LARGURA_VALOR, alinhamento::direita}},
        {{nome, "R$ " + valor}, {"Total", "R$ 1.234,56"}}, {false, true});
    // Parentheses and a backslash are escaped in a PDF string; curly quotes and the dash lie
    // above ASCII in Windows-1252.
    d.paragrafo("(parênteses) e barra \\ invertida: “aspas” — travessão");
}

struct caso {
    const char* descricao;
    std::string nome;
    std::string rodape;
    bool embute;   // a character outside what Helvetica draws in Windows-1252 and Symbol
    bool simbolo;  // a sign that Symbol draws (an arrow, a comparison)
};

const std::vector<caso>& CASOS() {
    static const std::vector<caso> c = {
        {"latino", "ALFA SERVIÇOS LTDA", "Memória — teste.pdf", false, false},
        {"fora do Windows-1252, na fonte", "ŁÓDŹ SERVIÇOS", "teste.pdf", true, false},
#ifndef _WIN32
        // The Windows build's MuPDF has no CJK font (TOFU_CJK): it draws such a text as boxes.
        {"CJK, de outra fonte", "東京 SERVIÇOS", "teste.pdf", true, false},
#endif
        {"só no rodapé", "ALFA SERVIÇOS LTDA", "teste Ł.pdf", true, false},
        {"sinais do Symbol", "SEGURO → 6188 ≥ 10", "teste.pdf", false, true},
        {"sinal do Symbol só no rodapé", "ALFA SERVIÇOS LTDA", "teste → fim.pdf", false, true},
    };
    return c;
}

std::string gerar_caso(const caso& c, const std::string& valor = "1.234,56") {
    return escrita_pdf::gerar(
        c.rodape, [&](diagramador& d) { documento(d, c.nome, valor); }, "o teste");
}

// The names after /BaseFont in the file (its dictionaries are plain text; only streams are
// compressed).
std::set<std::string> fontes_nomeadas(const std::string& pdf) {
    std::set<std::string> nomes;
    const std::string chave = "/BaseFont";
    for (auto i = pdf.find(chave); i != std::string::npos; i = pdf.find(chave, i + 1)) {
        auto j = i + chave.size();
        while (j < pdf.size() && (pdf[j] == ' ' || pdf[j] == '\n' || pdf[j] == '\r')) ++j;
        if (j >= pdf.size() || pdf[j] != '/') continue;
        auto k = ++j;
        while (k < pdf.size() && std::string_view("/<>[]() \r\n").find(pdf[k]) == std::string::npos)
            ++k;
        nomes.insert(pdf.substr(j, k - j));
    }
    return nomes;
}

std::string texto_do_pdf(const std::string& caminho) {
    std::string t;
    for (const auto& l : pdf_utils::extrair_linhas_pdf_mupdf(caminho)) t += l + "\n";
    return t;
}

}  // namespace

TEST(escrita_pdf, fontes_padrao_sem_arquivo_quando_o_windows_1252_basta_e_o_mesmo_texto) {
    const float margem = (595.28f - diagramador::largura_util()) / 2;
    const float borda_valor = margem + LARGURA_DESCRICAO + LARGURA_VALOR - RESPIRO;
    for (const caso& c : CASOS()) {
        SCOPED_TRACE(c.descricao);
        teste::pasta_temporaria tmp;
        const std::string pdf = gerar_caso(c);
        teste::gravar_arquivo("d.pdf", pdf);
        if (c.embute) {
            EXPECT_THAT(pdf, HasSubstr("/FontFile"));
        } else {
            EXPECT_THAT(pdf, Not(HasSubstr("/FontFile")));
            std::set<std::string> nomes{"Helvetica", "Helvetica-Bold"};
            if (c.simbolo) nomes.insert("Symbol");
            EXPECT_EQ(fontes_nomeadas(pdf), nomes);
            EXPECT_THAT(pdf, HasSubstr("/WinAnsiEncoding"));
        }
        const std::string t = texto_do_pdf("d.pdf");
        for (const std::string& linha : std::vector<std::string>{
                 "Conferência " + c.nome,
                 "Município de São João",
                 "Entidade: Município de São João",
                 "Fornecedor: " + c.nome,
                 "DESCRIÇÃO VALOR (R$)",
                 c.nome + " R$ 1.234,56",
                 "Total R$ 1.234,56",
                 "(parênteses) e barra \\ invertida: “aspas” — travessão",
                 c.rodape + " Página 1 de 1",
             })
            EXPECT_THAT(t, HasSubstr(linha + "\n"));

        // A right-aligned cell ends at its column's right edge less the padding, in the
        // header and in each row, bold or not.
        int alinhados = 0;
        const auto paginas = pdf_utils::palavras_pdf_mupdf("d.pdf");
        ASSERT_EQ(paginas.size(), 1u);
        for (const auto& p : paginas[0]) {
            if (p.texto != "1.234,56" && p.texto != "(R$)") continue;
            ++alinhados;
            EXPECT_NEAR(p.x1, borda_valor, 0.5) << p.texto << " em y " << p.y0;
        }
        EXPECT_EQ(alinhados, 3);
    }
}

// The signs drawn from Symbol, in runs of Helvetica and of its bold: a document without font
// files puts every word where the same content puts it with its fonts embedded (a character
// outside both fonts in the footer embeds them), and reads back as it was written.
TEST(escrita_pdf, sinais_do_symbol_nas_mesmas_posicoes_sem_e_com_as_fontes_embutidas) {
    const std::string sinais = "← ↑ → ↓ ↔ ⇐ ⇑ ⇒ ⇓ ⇔ ′ ″ ∂ ∑ √ ∞ ≈ ≠ ≡ ≤ ≥";
    const std::vector<std::string> linhas = {
        "Verificar: seguro saúde → 6188; alíquota ≥ 1,5% e ≤ 4,8%",
        sinais,
        "A→B≠C",
    };
    const auto conteudo = [&](diagramador& d) {
        for (const auto& l : linhas) {
            d.paragrafo(l);
            d.paragrafo(l, escrita_pdf::CORPO, true);
        }
        d.tabela({{"NOTA", LARGURA_DESCRICAO}, {"VALOR", LARGURA_VALOR, alinhamento::direita}},
                 {{"→ 6190", "≥ 1.234,56"}});
    };
    teste::pasta_temporaria tmp;
    const std::string leve = escrita_pdf::gerar("teste.pdf", conteudo, "o teste");
    const std::string embutido = escrita_pdf::gerar("teste Ł.pdf", conteudo, "o teste");
    EXPECT_THAT(leve, Not(HasSubstr("/FontFile")));
    EXPECT_EQ(fontes_nomeadas(leve),
              (std::set<std::string>{"Helvetica", "Helvetica-Bold", "Symbol"}));
    EXPECT_THAT(embutido, HasSubstr("/FontFile"));
    teste::gravar_arquivo("leve.pdf", leve);
    teste::gravar_arquivo("embutido.pdf", embutido);

    const std::string t = texto_do_pdf("leve.pdf");
    for (const auto& l : linhas) EXPECT_THAT(t, HasSubstr(l + "\n"));
    EXPECT_THAT(t, HasSubstr("→ 6190 ≥ 1.234,56\n"));

    const auto a = pdf_utils::palavras_pdf_mupdf("leve.pdf");
    const auto b = pdf_utils::palavras_pdf_mupdf("embutido.pdf");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // The footer's words aside (its text differs), word by word.
    std::size_t n = 0;
    while (n < a[0].size() && !a[0][n].texto.starts_with("teste")) ++n;
    ASSERT_GT(n, 20u);
    ASSERT_GE(b[0].size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(a[0][i].texto);
        EXPECT_EQ(a[0][i].texto, b[0][i].texto);
        EXPECT_NEAR(a[0][i].x0, b[0][i].x0, 0.01);
        EXPECT_NEAR(a[0][i].x1, b[0][i].x1, 0.01);
        EXPECT_NEAR(a[0][i].base, b[0][i].base, 0.01);
    }
}

TEST(escrita_pdf, varias_threads_de_uma_vez_dao_os_mesmos_bytes_que_uma_so) {
    // Each thread keeps MuPDF's context and the fonts from one document to the next: what a
    // thread measured before, and in which order, must not show in the bytes.
    constexpr std::size_t N = 24;
    auto valor = [](std::size_t i) { return std::to_string(1000 + i * 37) + ",05"; };
    std::vector<std::string> esperado(N);
    for (std::size_t i = 0; i < N; ++i)
        esperado[i] = gerar_caso(CASOS()[i % CASOS().size()], valor(i));
    EXPECT_EQ(gerar_caso(CASOS()[0], valor(0)), esperado[0]);

    std::vector<std::string> obtido(N);
    std::vector<std::exception_ptr> falhas(N);
    std::vector<std::thread> threads;
    constexpr std::size_t THREADS = 4;
    for (std::size_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes the cases in another order.
            for (std::size_t k = 0; k < N / THREADS; ++k) {
                const std::size_t i = t + THREADS * ((k + t) % (N / THREADS));
                try {
                    obtido[i] = gerar_caso(CASOS()[i % CASOS().size()], valor(i));
                } catch (...) {
                    falhas[i] = std::current_exception();
                }
            }
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(falhas[i]);
        EXPECT_TRUE(obtido[i] == esperado[i]);
    }
}

TEST(escrita_pdf, passos_que_diferem_ou_conteudo_que_falha_dao_o_erro_e_a_thread_segue) {
    const std::string COMPOSTAS =
        "Não foi possível gerar o teste: as páginas não puderam ser compostas.";
    struct falha {
        const char* descricao;
        // What the content lays out in the first pass (false) and in the second (true).
        std::function<void(diagramador&, bool)> conteudo;
        std::string mensagem;
    };
    auto paginas = [](diagramador& d, int n) {
        for (int i = 0; i < n * 80; ++i) d.paragrafo("linha " + std::to_string(i));
    };
    const std::vector<falha> falhas = {
        {"uma página a mais no segundo passo",
         [&](diagramador& d, bool segundo) { paginas(d, segundo ? 2 : 1); }, COMPOSTAS},
        {"uma página a mais no segundo passo, fontes embutidas",
         [&](diagramador& d, bool segundo) {
             d.texto("東京", 9.0f, false);
             paginas(d, segundo ? 2 : 1);
         },
         COMPOSTAS},
        {"um caractere fora do Windows-1252 só no segundo passo",
         [](diagramador& d, bool segundo) { d.texto(segundo ? "ŁÓDŹ" : "LODZ", 9.0f, false); },
         COMPOSTAS},
        {"o conteúdo falha no segundo passo",
         [](diagramador& d, bool segundo) {
             d.texto("Conferência", 9.0f, false);
             if (segundo) throw erro("A planilha 'x.xlsx' não pôde ser lida.");
         },
         "A planilha 'x.xlsx' não pôde ser lida."},
        {"o conteúdo falha no segundo passo, fontes embutidas",
         [](diagramador& d, bool segundo) {
             d.texto("東京", 9.0f, false);
             if (segundo) throw erro("A planilha 'x.xlsx' não pôde ser lida.");
         },
         "A planilha 'x.xlsx' não pôde ser lida."},
    };
    const std::string antes = gerar_caso(CASOS()[0]);
    for (const falha& f : falhas) {
        SCOPED_TRACE(f.descricao);
        bool segundo = false;
        EXPECT_THAT(
            [&] {
                escrita_pdf::gerar(
                    "r",
                    [&](diagramador& d) {
                        f.conteudo(d, segundo);
                        segundo = true;
                    },
                    "o teste");
            },
            ThrowsMessage<erro>(StrEq(f.mensagem)));
        // The thread's context and fonts are whole after the failure.
        EXPECT_TRUE(gerar_caso(CASOS()[0]) == antes);
    }
}
