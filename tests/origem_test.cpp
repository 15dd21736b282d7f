#include "extracao/origem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/datas.h"
#include "base/numeros.h"
#include "base/saida.h"
#include "base/texto.h"
#include "digitalizado.h"
#include "extracao/acumulacao.h"
#include "extracao/acumulacao_interno.h"
#include "extracao/extrator_excel.h"
#include "extracao/extrator_tipo1.h"
#include "extracao/extrator_tipo2.h"
#include "extracao/pipeline.h"
#include "pdf/ocr.h"
#include "pdf/pdf_utils.h"
#include "pdf_sintetico.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;
using acumulacao::divergencia_de_contribuicoes;

const std::string C1 = "12.345.678/0001-90";

contribuicao de(bool total, std::string empresa, std::string cnpj, std::string servico,
                std::optional<std::size_t> pagina, std::size_t linha, std::string texto,
                double valor, std::optional<data_hora> data = std::nullopt) {
    return teste::contribuicao_de(total, std::move(cnpj), std::move(empresa), std::move(servico),
                                  pagina, data, linha, std::move(texto), valor);
}

std::string texto_cel(const celula& c) {
    return texto_de(c);
}

// ---- The sheet ---------------------------------------------------------------------------

TEST(origem, aba_em_ordem_de_registro_com_os_totais_no_fim) {
    const std::string sintetico = "SEM-CNPJ-LOJA";
    const std::string longo = std::string(245, 'A') + "ÇÇÇÇÇÇÇÇÇÇ";  // 255 code points
    const std::vector<contribuicao> cs{
        de(false, "ALFA", C1, "S", 1, 3, "01/02/2021 S 600,00", 600.0, datas::ler_br("01/02/2021")),
        de(true, "ALFA", C1, "", 1, 4, "TOTAL DO FORNECEDOR 600,00", 600.0),
        de(false, "LOJA", sintetico, "X", 2, 9, longo, -7.5),
        de(false, "ALFA", C1, "S", 2, 12, "03/02/2021 S 400,00", 400.0,
           datas::ler_br("03/02/2021")),
        de(true, "ALFA", C1, "", 3, 20, "TOTAL DO FORNECEDOR 400,00", 400.0),
        de(false, "BETA", C1, "S", std::nullopt, 2, "BETA | " + C1 + " | S | 1", 1.0),
    };
    const xlsx::aba feita = origem::aba_origem(cs, {sintetico});
    // Its rows are made from the amounts when the sheet is read through, not held.
    EXPECT_EQ(feita.celulas.size(), 1u);
    EXPECT_EQ(feita.n_linhas(), cs.size() + 1);
    const xlsx::aba a = xlsx::reter_linhas(feita);
    EXPECT_EQ(a.nome, "Origem");

    const std::vector<std::vector<std::string>> esperado{
        {"EMPRESA", "CNPJ", "SERVIÇO", "PÁGINA", "DATA", "LINHA", "TEXTO", "VALOR"},
        {"ALFA", C1, "S", "1", "2021-02-01 00:00:00", "3", "01/02/2021 S 600,00", "600.0"},
        {"ALFA", C1, "S", "2", "2021-02-03 00:00:00", "12", "03/02/2021 S 400,00", "400.0"},
        {"LOJA", "", "X", "2", "", "9", std::string(245, 'A') + "ÇÇÇÇÇ", "-7.5"},
        {"BETA", C1, "S", "", "", "2", "BETA | " + C1 + " | S | 1", "1.0"},
        {"ALFA", C1, "TOTAL IMPRESSO", "1", "", "4", "TOTAL DO FORNECEDOR 600,00", "600.0"},
        {"ALFA", C1, "TOTAL IMPRESSO", "3", "", "20", "TOTAL DO FORNECEDOR 400,00", "400.0"},
    };
    ASSERT_EQ(a.n_linhas(), esperado.size());
    for (std::size_t l = 0; l < esperado.size(); ++l) {
        SCOPED_TRACE(l);
        std::vector<std::string> obtida;
        for (const auto& c : a.celulas[l]) obtida.push_back(texto_cel(c));
        EXPECT_EQ(obtida, esperado[l]);
    }
    // Whole numbers for PÁGINA and LINHA, an empty cell where there is no page; DATA a date.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(a.em(1, 3)));
    EXPECT_TRUE(std::holds_alternative<data_hora>(a.em(1, 4)));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(a.em(1, 5)));
    EXPECT_TRUE(vazia(a.em(4, 3)));
    // "dd/mm/yyyy" on the dates, "#,##0.00" on every VALOR cell and no number format
    // elsewhere; the header bold.
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_TRUE(a.formato_efetivo(0, c).negrito) << c;
        EXPECT_EQ(a.formato_efetivo(0, c).numero, "") << c;
    }
    for (std::size_t l = 1; l < a.n_linhas(); ++l)
        for (std::size_t c = 0; c < 8; ++c)
            EXPECT_EQ(a.formato_efetivo(l, c).numero, c == 7                         ? "#,##0.00"
                                                      : c == 4 && !vazia(a.em(l, c)) ? "dd/mm/yyyy"
                                                                                     : "")
                << l << "," << c;
    // Widths by the rule, TEXTO held at the widest a text column prints, wrapping.
    EXPECT_EQ(a.larguras.at(0), 4.0 + 7);   // "EMPRESA"
    EXPECT_EQ(a.larguras.at(2), 4.0 + 14);  // "TOTAL IMPRESSO"
    EXPECT_EQ(a.larguras.at(6), xlsx::LARGURA_TEXTO_MAXIMA);
    EXPECT_TRUE(a.colunas_quebradas.count(6));
    EXPECT_EQ(a.larguras.at(7), 4.0 + 5);  // "VALOR" is longer than "-7.5"

    // Read back, the contributions are the same, dates and all; a workbook written before
    // amounts had dates (no DATA column) reads back with none.
    tabela t;
    for (const auto& c : a.celulas[0]) t.colunas.push_back(texto_de(c));
    for (std::size_t l = 1; l < a.n_linhas(); ++l) t.linhas.push_back(a.celulas[l]);
    const auto lidas = origem::contribuicoes_de(t);
    ASSERT_EQ(lidas.size(), cs.size());
    EXPECT_EQ(lidas[0].data, cs[0].data);
    EXPECT_EQ(lidas[1].data, cs[3].data);
    EXPECT_FALSE(lidas[2].data);
    t.colunas[4] = "OUTRA";
    for (const auto& c : origem::contribuicoes_de(t)) EXPECT_FALSE(c.data);

    // A page or line number edited by hand beyond what a report holds reads as blank, never as
    // another number.
    t.linhas[0][3] = 5e9;   // PÁGINA
    t.linhas[0][5] = 1e12;  // LINHA
    const auto editadas = origem::contribuicoes_de(t);
    EXPECT_FALSE(editadas[0].pagina);
    EXPECT_EQ(editadas[0].linha, 0u);
    EXPECT_EQ(editadas[0].valor, cs[0].valor);
}

// A sheet whose rows are made as it is written gives the same workbook, to the byte, as the
// same rows held: the writer's pass over its cells, widths, heights and print setup see
// the rows made as they see rows held.
TEST(origem, linhas_feitas_gravam_o_mesmo_que_linhas_guardadas) {
    teste::pasta_temporaria pasta;
    std::vector<contribuicao> cs;
    for (int i = 0; i < 300; ++i)
        cs.push_back(de(
            i % 7 == 0, i % 3 ? "ALFA" : "SEM NOME", i % 3 ? C1 : "SEM-CNPJ-SEM NOME",
            i % 2 ? "S" : "LIMPEZA", i % 5 ? std::optional<std::size_t>(1 + i / 40) : std::nullopt,
            static_cast<std::size_t>(i), std::string(20 + i % 90, 'x') + " 1,00", 0.5 * i - 30.0,
            i % 4 ? std::optional(datas::ler_br("01/02/2021")) : std::nullopt));
    const xlsx::aba feita = origem::aba_origem(cs, {"SEM-CNPJ-SEM NOME"});
    ASSERT_GT(feita.feitas.n, 0u);
    xlsx::salvar("feitas.xlsx", {feita});
    xlsx::salvar("guardadas.xlsx", {xlsx::reter_linhas(feita)});
    // The sheet is written again from the same rows (a sheet may be written more than once).
    xlsx::salvar("de_novo.xlsx", {feita});
    const std::string guardada = teste::entrada_zip("guardadas.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_GT(guardada.size(), 300u * 100);
    EXPECT_EQ(teste::entrada_zip("feitas.xlsx", "xl/worksheets/sheet1.xml"), guardada);
    EXPECT_EQ(teste::entrada_zip("de_novo.xlsx", "xl/worksheets/sheet1.xml"), guardada);
}

TEST(origem, sem_contribuicoes_so_o_cabecalho) {
    const xlsx::aba a = origem::aba_origem({}, {});
    ASSERT_EQ(a.n_linhas(), 1u);
    EXPECT_EQ(a.larguras.at(6), 4.0 + 5);  // "TEXTO"
}

// ---- Pages and lines of a report ----------------------------------------------------------

// One text per line, 15 points apart: each engine reads each text as one line.
sintetico::pagina pagina_de(const std::vector<std::string>& linhas) {
    // An empty list gives a page without any text, which one of the reports below needs.
    sintetico::pagina p;
    double top = 60.0;
    for (const auto& l : linhas) {
        p.textos.push_back({40.0, top, l});
        top += 15.0;
    }
    return p;
}

struct origem_esperada {
    bool total;
    std::string servico;
    std::size_t pagina;
    std::size_t linha;
    std::string texto;
    double valor;
    std::string data;  ///< "DD/MM/AAAA"; empty: none
};

TEST(origem, paginas_e_linhas_de_relatorios_feitos_a_mao) {
    const std::string credor2 = "Credor.........: " + C1 + " ACME SERVICOS LTDA";
    const std::string credor1 = "Cod: 4711 EMPRESA X LTDA CNPJ/CPF " + C1;
    const struct {
        const char* nome;
        std::vector<std::vector<std::string>> paginas;
        std::vector<origem_esperada> esperado;
    } casos[] = {
        {"tipo 2: várias quantias, página vazia, continuação, estorno",
         {{credor2, "3.3.90.39.78 LIMPEZA E CONSERVACAO", "15/03/2021 000123 OB 100,00 2.345,67"},
          {},
          {credor2, "16/03/2021 000124 OB PAGAMENTO NF 991 COMPETENCIA", "MARCO/2021 1.000,00",
           "17/03/2021 000125 OB ANULACAO -345,67", "TOTAL DO FORNECEDOR 3.000,00"}},
         // the continuation on page 3 takes the date of the transaction it continues
         {{false, "LIMPEZA E CONSERVACAO", 1, 2, "15/03/2021 000123 OB 100,00 2.345,67", 2345.67,
           "15/03/2021"},
          {false, "LIMPEZA E CONSERVACAO", 3, 5, "MARCO/2021 1.000,00", 1000.0, "16/03/2021"},
          {false, "LIMPEZA E CONSERVACAO", 3, 6, "17/03/2021 000125 OB ANULACAO -345,67", -345.67,
           "17/03/2021"},
          {true, "", 3, 7, "TOTAL DO FORNECEDOR 3.000,00", 3000.0, ""}}},
        {"tipo 1: descrição pendente e estorno na página seguinte",
         {{credor1, "3.3.90.39.99 CAPATAZIA E ESTIVA", "01/02/2021 123 10,00 1.234,56"},
          {credor1, "02/02/2021 456 SERVICOS DE LIMPEZA -50,00", "TOTAL DO FORNECEDOR 1.184,56"}},
         {{false, "CAPATAZIA E ESTIVA", 1, 2, "01/02/2021 123 10,00 1.234,56", 1234.56,
           "01/02/2021"},
          {false, "SERVICOS DE LIMPEZA", 2, 4, "02/02/2021 456 SERVICOS DE LIMPEZA -50,00", -50.0,
           "02/02/2021"},
          {true, "", 2, 5, "TOTAL DO FORNECEDOR 1.184,56", 1184.56, ""}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        teste::pasta_temporaria pasta;
        std::vector<sintetico::pagina> paginas;
        for (const auto& p : c.paginas) paginas.push_back(pagina_de(p));
        sintetico::gravar_pdf("relatorio.pdf", paginas);
        const saida::silencio silencio;
        const resultado_tabela r = pipeline::processar_pdf("relatorio.pdf", false, std::nullopt);
        ASSERT_EQ(r.contribuicoes.size(), c.esperado.size());
        for (std::size_t i = 0; i < c.esperado.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& o = r.contribuicoes[i];
            const auto& e = c.esperado[i];
            EXPECT_EQ(o.total_impresso, e.total);
            EXPECT_EQ(o.cnpj, C1);
            EXPECT_EQ(o.servico, e.servico);
            EXPECT_EQ(o.pagina, e.pagina);
            EXPECT_EQ(o.linha, e.linha);
            EXPECT_EQ(o.texto, e.texto);
            EXPECT_EQ(o.valor, e.valor);
            EXPECT_EQ(o.data ? datas::br(*o.data) : std::string(), e.data);
        }
        EXPECT_EQ(divergencia_de_contribuicoes(teste::como_extracao(r)), "");

        // The supplier workbook carries them as its second sheet.
        const std::string pasta_xlsx = "resultados/relatorio.xlsx";
        const std::string wb = teste::entrada_zip(pasta_xlsx, "xl/workbook.xml");
        EXPECT_LT(wb.find("name=\"Fornecedores\""), wb.find("name=\"Origem\""));
        const std::string folha = teste::entrada_zip(pasta_xlsx, "xl/worksheets/sheet2.xml");
        EXPECT_NE(folha.find("<c r=\"H" + std::to_string(c.esperado.size() + 1) + "\""),
                  std::string::npos);
    }
}

// A long report is read in two halves at once; the pages of the second half follow on.
TEST(origem, paginas_na_leitura_em_duas_metades) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo2 o;
    o.paginas = 20;
    const auto rel = sintetico::gerar_relatorio_tipo2(o);
    sintetico::gravar_pdf("relatorio.pdf", rel.paginas);
    // Where each page starts, read page by page.
    std::vector<std::size_t> pagina_da_linha;
    {
        // The inner scope closes this document before the pipeline opens the same file.
        pdf_utils::documento_pdf doc("relatorio.pdf");
        std::vector<std::string> linhas;
        for (int p = 0; p < doc.paginas(); ++p) {
            doc.ler_linhas_layout(p, linhas);
            // `resize` fills only the newly added places, so the lines of this page get its number
            // and those of earlier pages keep theirs. This relies on `ler_linhas_layout` appending
            // to `linhas`.
            pagina_da_linha.resize(linhas.size(), static_cast<std::size_t>(p + 1));
        }
        // Shows that the line numbers found here and the positions in `rel.linhas` mean the same,
        // which the checks below depend on.
        ASSERT_EQ(linhas, rel.linhas);
    }
    const saida::silencio silencio;
    const resultado_tabela r = pipeline::processar_pdf("relatorio.pdf", false, std::nullopt, false);
    ASSERT_FALSE(r.contribuicoes.empty());
    // If the numbering started again in the second half, the last page would come out well below
    // 20.
    EXPECT_EQ(r.contribuicoes.back().pagina, 20u);
    for (const auto& c : r.contribuicoes) {
        // Keeps the two lookups below within bounds.
        ASSERT_LT(c.linha, rel.linhas.size());
        EXPECT_EQ(c.pagina, pagina_da_linha[c.linha]) << c.linha;
        // The stored text is the report line without its outer spaces.
        EXPECT_EQ(c.texto, texto::aparar(rel.linhas[c.linha])) << c.linha;
    }
}

// ---- Every amount is dated by its line --------------------------------------------------

// A payment's date is the one its line begins with; an amount on a continuation line takes
// that of the last dated line before it (the transaction it continues). Printed totals have
// none. `linhas`, when given, is the report's line list.
void conferir_datas(const std::vector<contribuicao>& cs,
                    const std::vector<std::string>* linhas = nullptr) {
    for (const auto& c : cs) {
        SCOPED_TRACE(c.texto.str());
        if (c.total_impresso) {
            EXPECT_FALSE(c.data);
            continue;
        }
        if (const auto d = datas::no_inicio(c.texto)) {
            EXPECT_EQ(c.data, d);
            continue;
        }
        ASSERT_TRUE(c.data) << "uma continuação sem data";
        if (!linhas) continue;
        std::optional<data_hora> anterior;
        for (std::size_t i = c.linha; i-- > 0 && !anterior;)
            anterior = datas::no_inicio(texto::aparar((*linhas)[i]));
        EXPECT_EQ(c.data, anterior);
    }
}

// ---- Every record is what its origins sum to ----------------------------------------------

TEST(origem, registros_e_totais_somam_suas_origens_em_todas_as_entradas) {
    const fs::path amostras = fs::path(teste::fixture("")) / ".." / ".." / "samples";
    const saida::silencio silencio;
    const auto conferir = [](const resultado_extracao& r, bool com_totais) {
        EXPECT_FALSE(r.registros.empty());
        EXPECT_EQ(divergencia_de_contribuicoes(r), "");
        if (com_totais) {
            EXPECT_FALSE(r.totais_pdf.empty());
            // Everything read adds up to the report's grand total.
            ASSERT_TRUE(r.geral);
            double soma = 0.0;
            for (const auto& f : r.registros) soma += f.valor;
            for (const auto& f : r.fora)
                if (f.pagamento()) soma += f.valor.value_or(0.0);
            EXPECT_EQ(numeros::arredondar2(soma), numeros::arredondar2(r.geral->valor));
        }
    };
    for (const char* pdf :
         {"PAGAMENTOS 2021.pdf", "FORNECEDORES 2021.pdf", "PAGAMENTOS 2021 DIGITALIZADO.pdf"}) {
        SCOPED_TRACE(pdf);
        teste::pasta_temporaria pasta;
        const auto r =
            pipeline::processar_pdf((amostras / pdf).string(), false, std::nullopt, false);
        conferir(teste::como_extracao(r), true);
        for (const auto& c : r.contribuicoes) EXPECT_TRUE(c.pagina.has_value());
        conferir_datas(r.contribuicoes);
        // Nothing read is left out.
        const auto lido = pipeline::ler_pdf((amostras / pdf).string());
        const auto extraido = lido.tipo == 1 ? extrator_tipo1::extrair_fornecedores(lido.linhas)
                                             : extrator_tipo2::extrair_fornecedores(lido.linhas);
        EXPECT_EQ(acumulacao::balanco(lido.linhas, extraido, lido.tipo), "");
        conferir(extraido, true);
    }
    {
        // Clean scans at 300 dpi of the samples and of a generated report of each layout.
        teste::pasta_temporaria pasta;
        sintetico::opcoes_tipo1 o1;
        o1.sobreposicoes = false;
        sintetico::gravar_relatorio_tipo1("tipo1.pdf", o1);
        sintetico::gravar_relatorio_tipo2("tipo2.pdf", {});
        for (const std::string& pdf : {(amostras / "PAGAMENTOS 2021.pdf").string(),
                                       (amostras / "FORNECEDORES 2021.pdf").string(),
                                       std::string("tipo1.pdf"), std::string("tipo2.pdf")}) {
            SCOPED_TRACE(pdf + " digitalizado");
            sintetico::digitalizar(pdf, "digitalizado.pdf", ocr::DPI);
            const auto lido = pipeline::ler_pdf("digitalizado.pdf");
            ASSERT_GT(lido.paginas_ocr, 0);
            const auto extraido = lido.tipo == 1
                                      ? extrator_tipo1::extrair_fornecedores(lido.linhas)
                                      : extrator_tipo2::extrair_fornecedores(lido.linhas);
            EXPECT_EQ(acumulacao::balanco(lido.linhas, extraido, lido.tipo), "");
            conferir(extraido, true);
        }
    }
    for (const std::string& planilha :
         {(amostras / "DESPESAS 2021.xlsx").string(), teste::fixture("planilhas/despesas.xlsx"),
          teste::fixture("planilhas/despesas.xls")}) {
        SCOPED_TRACE(planilha);
        const auto r = extrator_excel::extrair_fornecedores(planilha);
        conferir(r, false);
        for (const auto& c : r.contribuicoes) {
            EXPECT_FALSE(c.pagina.has_value());
            EXPECT_GE(c.linha, 2u);  // row 1 is the header
        }
    }
    for (const std::uint64_t semente : {1u, 2021u, 77u}) {
        for (const int paginas : {1, 5, 23}) {
            SCOPED_TRACE("semente " + std::to_string(semente) + ", " + std::to_string(paginas) +
                         " páginas");
            sintetico::opcoes_tipo1 o1;
            o1.paginas = paginas;
            o1.semente = semente;
            const auto r1 = sintetico::gerar_relatorio_tipo1(o1);
            const auto e1 = extrator_tipo1::extrair_fornecedores(r1.linhas);
            conferir(e1, true);
            conferir_datas(e1.contribuicoes, &r1.linhas);
            EXPECT_EQ(acumulacao::balanco(r1.linhas, e1, 1), "");
            sintetico::opcoes_tipo2 o2;
            o2.paginas = paginas;
            o2.semente = semente;
            const auto r2 = sintetico::gerar_relatorio_tipo2(o2);
            const auto e2 = extrator_tipo2::extrair_fornecedores(r2.linhas);
            conferir(e2, true);
            conferir_datas(e2.contribuicoes, &r2.linhas);
            EXPECT_EQ(acumulacao::balanco(r2.linhas, e2, 2), "");
        }
    }
}

}  // namespace
