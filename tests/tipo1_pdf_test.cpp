// The positional supplier report (type 1) from PDF to records: generated reports whose
// overlapping text streams garble engine A's words, read end to end by the pipeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/texto.h"
#include "extracao/extrator_tipo1.h"
#include "extracao/pipeline.h"
#include "pdf/pdf_utils.h"
#include "pdf_sintetico.h"
#include "relatorio_tipo1.h"
#include "resultado/conferencia.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

sintetico::relatorio_tipo1 gerar(int paginas) {
    sintetico::opcoes_tipo1 o;
    o.paginas = paginas;
    return sintetico::gerar_relatorio_tipo1(o);
}

void gravar(const std::string& caminho, const sintetico::relatorio_tipo1& rel) {
    if (fs::path(caminho).has_parent_path())
        fs::create_directories(fs::path(caminho).parent_path());
    sintetico::gravar_pdf(caminho, rel.paginas);
}

std::vector<std::string> linhas_do_arquivo(const std::string& caminho) {
    std::vector<std::string> r;
    std::string l;
    for (char c : teste::ler_arquivo(caminho)) {
        if (c == '\n') {
            r.push_back(std::move(l));
            l.clear();
        } else {
            l += c;
        }
    }
    if (!l.empty()) r.push_back(l);
    return r;
}

/// "[0042] ": how the trace opens the line of index `i`.
std::string prefixo(std::size_t i) {
    std::string n = std::to_string(i);
    return "[" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n + "] ";
}

std::string ultima_palavra(const std::string& linha) {
    return texto::palavras(linha).back();
}

std::size_t ocorrencias(const std::string& s, const std::string& trecho) {
    std::size_t n = 0;
    for (auto p = s.find(trecho); p != std::string::npos; p = s.find(trecho, p + 1)) ++n;
    return n;
}

/// The code points of a line without its blanks, sorted: what is left when only the order
/// of the characters is lost.
std::u32string caracteres(const std::string& linha) {
    std::u32string r;
    for (char32_t c : texto::para_u32(linha))
        if (c != U' ') r += c;
    std::sort(r.begin(), r.end());
    return r;
}

// ---- The two engines on one report ------------------------------------------------------

TEST(tipo1_pdf, motor_b_le_limpo_o_que_o_motor_a_embaralha) {
    teste::pasta_temporaria pasta;
    const auto rel = gerar(3);
    gravar("r.pdf", rel);

    const auto b = pdf_utils::extrair_linhas_pdf_mupdf("r.pdf");
    ASSERT_EQ(b, rel.linhas);
    const auto a = pdf_utils::extrair_linhas_pdf_layout("r.pdf");
    ASSERT_FALSE(rel.sobrepostas.empty());

    // Line by line: every page heading is two lines in engine A (its page number, 3.2 points
    // lower, starts a line of its own); an overlapping line holds the same characters in
    // another order; every other line reads the same in both engines.
    const std::set<std::size_t> sobrepostas(rel.sobrepostas.begin(), rel.sobrepostas.end());
    std::size_t j = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        SCOPED_TRACE(b[i]);
        ASSERT_LT(j, a.size());
        if (b[i].starts_with("PREFEITURA ")) {
            ASSERT_LT(j + 1, a.size());
            EXPECT_EQ(a[j] + " " + a[j + 1], b[i]);
            EXPECT_TRUE(a[j + 1].starts_with("Página ")) << a[j + 1];
            j += 2;
        } else if (sobrepostas.count(i)) {
            EXPECT_NE(a[j], b[i]);
            EXPECT_EQ(caracteres(a[j]), caracteres(b[i])) << a[j];
            ++j;
        } else {
            EXPECT_EQ(a[j], b[i]);
            ++j;
        }
    }
    EXPECT_EQ(j, a.size());

    // Detection reads engine A and still finds the header; only engine B's lines give the
    // report's records.
    EXPECT_EQ(pipeline::detectar_tipo_pdf(a), 1);
    const auto por_b = extrator_tipo1::extrair_fornecedores(b);
    EXPECT_EQ(por_b.registros, rel.esperado.registros);
    EXPECT_EQ(por_b.totais_pdf, rel.esperado.totais_pdf);
    EXPECT_EQ(por_b.empresas_sem_cnpj, rel.esperado.empresas_sem_cnpj);
    EXPECT_NE(extrator_tipo1::extrair_fornecedores(a).registros, rel.esperado.registros);
}

// ---- Through the pipeline ----------------------------------------------------------------

const std::string ENTRADA = "files/FORNECEDORES 2021.pdf";
const std::string PLANILHA = "resultados/FORNECEDORES 2021.xlsx";

TEST(tipo1_pdf, extracao_de_ponta_a_ponta_em_diagnostico) {
    teste::pasta_temporaria pasta;
    const auto rel = gerar(3);
    gravar(ENTRADA, rel);
    const auto linhas_a = pdf_utils::extrair_linhas_pdf_layout(ENTRADA);
    ASSERT_NE(linhas_a.size(), rel.linhas.size());  // so the count below tells the engines apart

    testing::internal::CaptureStdout();
    const resultado_tabela r = pipeline::processar_pdf(ENTRADA, true);
    // clang-format off
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Lendo: files/FORNECEDORES 2021.pdf\n"
              "  -> Dump gravado em: dump_bruto_layout.txt\n"
              "  -> Dump MuPDF gravado em: dump_bruto_mupdf.txt\n"
              "  -> Tipo de PDF detectado: 1\n"
              "  -> " + std::to_string(rel.linhas.size()) + " linhas extraidas\n"
              "  -> Debug gravado em: debug_tipo1.txt\n"
              "  -> " + std::to_string(rel.esperado.registros.size()) + " registros encontrados\n"
              "  -> Salvo em: resultados/FORNECEDORES 2021.xlsx\n");
    // clang-format on
    EXPECT_EQ(r.registros, tabela_de_registros(rel.esperado.registros));
    EXPECT_EQ(r.totais_pdf, rel.esperado.totais_pdf);
    EXPECT_EQ(r.empresas_sem_cnpj, rel.esperado.empresas_sem_cnpj);

    // The trace: one line per line of engine B, headers exactly where the report prints them.
    const auto rastro = linhas_do_arquivo("debug_tipo1.txt");
    ASSERT_EQ(rastro.size(), rel.linhas.size());
    for (std::size_t i = 0; i < rastro.size(); ++i) {
        SCOPED_TRACE(rastro[i]);
        EXPECT_TRUE(rastro[i].starts_with(prefixo(i)));
        const bool cabecalho = rel.linhas[i].starts_with("Cod: ");
        EXPECT_EQ(cabecalho, rastro[i].starts_with(prefixo(i) + "CREDOR    | ") ||
                                 rastro[i].starts_with(prefixo(i) + "CPF-SKIP  | "));
    }

    // The first block: header, file line, allocation line with the description that the
    // transaction below it takes, and the supplier's printed total.
    const fornecedor& primeiro = rel.esperado.registros.front();
    const std::size_t h = static_cast<std::size_t>(
        std::find_if(rel.linhas.begin(), rel.linhas.end(),
                     [](const std::string& l) { return l.starts_with("Cod: "); }) -
        rel.linhas.begin());
    ASSERT_LT(h + 3, rastro.size());
    EXPECT_EQ(rastro[h], prefixo(h) + "CREDOR    | " + primeiro.cnpj + " | " + primeiro.empresa);
    EXPECT_EQ(rastro[h + 1], prefixo(h + 1) + "-         | " + rel.linhas[h + 1]);
    const std::string& dotacao = rel.linhas[h + 2];
    const std::string pendente = dotacao.substr(dotacao.find(' ') + 1);
    EXPECT_EQ(rastro[h + 2], prefixo(h + 2) + "DESC-PEND | " + pendente);
    EXPECT_EQ(primeiro.servico, pendente);
    const std::string valor = ultima_palavra(rel.linhas[h + 3]);
    EXPECT_EQ(rastro[h + 3], prefixo(h + 3) + "TRANSAÇÃO | escolhido=" + valor + " | todos=['" +
                                 valor + "'] → " + pendente);
    const auto total = std::find_if(rel.linhas.begin(), rel.linhas.end(), [](const std::string& l) {
        return l.starts_with("TOTAL DO FORNECEDOR ");
    });
    ASSERT_NE(total, rel.linhas.end());
    const std::size_t t = static_cast<std::size_t>(total - rel.linhas.begin());
    EXPECT_EQ(rastro[t],
              prefixo(t) + "TOTAL-PDF | " + ultima_palavra(*total) + " | " + primeiro.cnpj);

    // An overlapping line: its description is read whole, around the code column that
    // engine B puts among its words ("... DE BENS 07388 IMÓVEIS 4.353,62").
    const std::size_t k = rel.sobrepostas.front();
    const auto palavras = texto::palavras(rel.linhas[k]);
    std::string descricao;
    for (std::size_t p = 4; p + 1 < palavras.size(); ++p) {
        if (std::all_of(palavras[p].begin(), palavras[p].end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        descricao += (descricao.empty() ? "" : " ") + palavras[p];
    }
    EXPECT_EQ(rastro[k], prefixo(k) + "TRANSAÇÃO | escolhido=" + palavras.back() + " | todos=['" +
                             palavras.back() + "'] → " + texto::cortar(descricao, 50));

    // The suppliers without a usable tax id, and the individual who is skipped with the
    // transactions and total of its block.
    for (const auto& cnpj_sintetico : rel.esperado.empresas_sem_cnpj) {
        const std::string nome = cnpj_sintetico.substr(std::string("SEM-CNPJ-").size());
        EXPECT_TRUE(std::any_of(rastro.begin(), rastro.end(), [&](const std::string& l) {
            return l.find("] CREDOR    | SEM CNPJ") != std::string::npos &&
                   l.ends_with(" | " + nome);
        })) << nome;
    }
    const std::string todo = teste::ler_arquivo("debug_tipo1.txt");
    EXPECT_GT(ocorrencias(todo, "] CREDOR    | SEM CNPJ (ruído: "), 0u);
    EXPECT_GT(ocorrencias(todo, "] CREDOR    | SEM CNPJ | "), 0u);
    EXPECT_GT(ocorrencias(todo, " (ignorado — credor zerado)\n"), 0u);
    EXPECT_GT(ocorrencias(todo, "] TRANSAÇÃO | sem credor ativo — ignorada | "), 0u);
    EXPECT_GT(ocorrencias(todo, "] TOTAL-PDF | sem credor ativo — ignorado | "), 0u);

    // Both dumps cover every page; a word that engine A garbles is in its dump only.
    const std::string dump_a = teste::ler_arquivo("dump_bruto_layout.txt");
    const std::string dump_b = teste::ler_arquivo("dump_bruto_mupdf.txt");
    EXPECT_EQ(ocorrencias(dump_a, " PÁGINA "), 3u);
    EXPECT_EQ(ocorrencias(dump_b, " PÁGINA "), 3u);
    std::set<std::string> palavras_b;
    for (const auto& l : rel.linhas)
        for (auto& p : texto::palavras(l)) palavras_b.insert(std::move(p));
    std::string embaralhada;
    for (const auto& l : linhas_a)
        for (const auto& p : texto::palavras(l))
            if (embaralhada.empty() && !palavras_b.count(p)) embaralhada = p;
    ASSERT_FALSE(embaralhada.empty());
    EXPECT_NE(dump_a.find("[" + embaralhada + "]"), std::string::npos) << embaralhada;
    EXPECT_EQ(dump_b.find("[" + embaralhada + "]"), std::string::npos) << embaralhada;

    // The supplier workbook: one sheet, a row per record, every supplier and service there.
    EXPECT_NE(teste::entrada_zip(PLANILHA, "xl/workbook.xml").find("name=\"Fornecedores\""),
              std::string::npos);
    const std::string folha = teste::entrada_zip(PLANILHA, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(ocorrencias(folha, "<row "), rel.esperado.registros.size() + 1);
    const std::string& textos = folha;  // texts are written in the cells
    for (const auto& f : rel.esperado.registros) {
        EXPECT_NE(textos.find(">" + f.empresa + "<"), std::string::npos) << f.empresa;
        EXPECT_NE(textos.find(">" + f.servico + "<"), std::string::npos) << f.servico;
    }
}

TEST(tipo1_pdf, varias_contagens_de_paginas) {
    for (int paginas : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(paginas) + " página(s)");
        teste::pasta_temporaria pasta;
        const auto rel = gerar(paginas);
        gravar("relatorio.pdf", rel);
        EXPECT_FALSE(rel.sobrepostas.empty());

        testing::internal::CaptureStdout();
        const resultado_tabela r =
            pipeline::processar_pdf("relatorio.pdf", false, std::nullopt, false);
        // clang-format off
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Lendo: relatorio.pdf\n"
                  "  -> Tipo de PDF detectado: 1\n"
                  "  -> " + std::to_string(rel.linhas.size()) + " linhas extraidas\n"
                  "  -> " + std::to_string(rel.esperado.registros.size()) + " registros encontrados\n");
        // clang-format on
        EXPECT_EQ(r.registros, tabela_de_registros(rel.esperado.registros));
        EXPECT_EQ(r.totais_pdf, rel.esperado.totais_pdf);
        EXPECT_EQ(r.empresas_sem_cnpj, rel.esperado.empresas_sem_cnpj);
        EXPECT_TRUE(fs::is_empty("resultados"));
        EXPECT_FALSE(fs::exists("debug_tipo1.txt"));

        // Every supplier's extracted sum meets the total its block prints.
        const tabela conf = conferencia::construir_conferencia(r.registros, r.totais_pdf);
        const std::size_t status = *conf.coluna("STATUS");
        ASSERT_EQ(conf.n_linhas(), rel.esperado.totais_pdf.size());
        for (const auto& linha : conf.linhas)
            EXPECT_EQ(linha[status], celula(std::string("OK"))) << texto_de(linha[0]);
    }
}

// ---- The generator and the bundled sample ------------------------------------------------

TEST(tipo1_pdf, gerador_deterministico_com_os_casos_do_leiaute) {
    const auto a = gerar(2);
    const auto b = gerar(2);
    EXPECT_EQ(a.linhas, b.linhas);
    EXPECT_EQ(a.sobrepostas, b.sobrepostas);
    EXPECT_EQ(a.esperado.registros, b.esperado.registros);
    sintetico::opcoes_tipo1 outra;
    outra.paginas = 2;
    outra.semente = 7;
    EXPECT_NE(sintetico::gerar_relatorio_tipo1(outra).linhas, a.linhas);

    // One page already holds each kind of header, and the header opens the page.
    const auto um = gerar(1);
    ASSERT_EQ(um.paginas.size(), 1u);
    EXPECT_TRUE(um.linhas[3].starts_with("Cod: ")) << um.linhas[3];
    std::size_t cnpj = 0, cpf = 0, ruido = 0, nada = 0;
    for (const auto& l : um.linhas) {
        if (!l.starts_with("Cod: ")) continue;
        const std::string fim = ultima_palavra(l);
        if (fim == "CNPJ/CPF")
            ++nada;
        else if (fim.size() == 18 && fim[2] == '.' && fim[10] == '/')
            ++cnpj;
        else if (fim.size() == 14 && fim[11] == '-')
            ++cpf;
        else
            ++ruido;
    }
    EXPECT_GE(cnpj, 1u);
    EXPECT_EQ(cpf, 1u);
    EXPECT_EQ(ruido, 1u);
    EXPECT_EQ(nada, 1u);
    EXPECT_EQ(um.esperado.empresas_sem_cnpj.size(), 2u);

    // Longer reports add what takes more room: a description pending across a page break,
    // complements without description, annulments.
    const auto sete = gerar(7);
    EXPECT_EQ(sete.paginas.size(), 7u);
    bool sem_descricao = false, negativo = false;
    for (const auto& f : sete.esperado.registros) {
        sem_descricao |= f.servico == "SEM DESCRIÇÃO";
        negativo |= f.valor < 0;
    }
    EXPECT_TRUE(sem_descricao);
    EXPECT_TRUE(negativo);
    bool pendente_na_quebra = false;
    for (std::size_t i = 0; i + 1 < sete.linhas.size(); ++i)
        pendente_na_quebra |=
            (sete.linhas[i].starts_with("3.3.") || sete.linhas[i].starts_with("4.4.")) &&
            sete.linhas[i + 1].starts_with("Emitido em ");
    EXPECT_TRUE(pendente_na_quebra);

    sintetico::opcoes_tipo1 ruim;
    ruim.paginas = 0;
    EXPECT_THROW(sintetico::gerar_relatorio_tipo1(ruim), std::invalid_argument);
    ruim.paginas = 1;
    ruim.fornecedores = 20;
    EXPECT_THROW(sintetico::gerar_relatorio_tipo1(ruim), std::invalid_argument);
}

TEST(tipo1_pdf, amostra_empacotada_e_a_do_gerador) {
    const std::string amostra =
        (fs::path(teste::fixture("")) / ".." / ".." / "samples" / "FORNECEDORES 2021.pdf").string();
    ASSERT_TRUE(fs::exists(amostra)) << amostra;
    teste::pasta_temporaria pasta;
    const auto rel = gerar(3);
    gravar("nova.pdf", rel);
    // Compared as a whole, not printed: the files are some 50 KB.
    EXPECT_TRUE(teste::ler_arquivo(amostra) == teste::ler_arquivo("nova.pdf"))
        << "a amostra está desatualizada: rode gerar_amostras";

    testing::internal::CaptureStdout();
    const resultado_tabela r = pipeline::processar_pdf(amostra, false, std::nullopt, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.registros, tabela_de_registros(rel.esperado.registros));
    EXPECT_EQ(r.totais_pdf, rel.esperado.totais_pdf);
}

}  // namespace
