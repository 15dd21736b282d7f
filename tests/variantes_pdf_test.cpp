// One report of each layout drawn the ways other PDF producers draw it: every drawing must
// read as the plain one does, records, printed totals and reconciliation alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/texto.h"
#include "extracao/pipeline.h"
#include "pdf/pdf_utils.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "resultado/conferencia.h"
#include "variantes.h"

using namespace velmora;
using sintetico::variante;
using testing::HasSubstr;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// Both layouts' reports fit US Letter: fewer body lines a page, the footer higher up.
constexpr int LINHAS_POR_PAGINA = 40;
constexpr double TOP_RODAPE = 760.0;

struct leiaute {
    int tipo;
    std::vector<sintetico::pagina> paginas;
    resultado_extracao esperado;
};

std::vector<leiaute> leiautes() {
    sintetico::opcoes_tipo1 o1;
    o1.linhas_por_pagina = LINHAS_POR_PAGINA;
    o1.top_rodape = TOP_RODAPE;
    auto r1 = sintetico::gerar_relatorio_tipo1(o1);
    sintetico::opcoes_tipo2 o2;
    o2.linhas_por_pagina = LINHAS_POR_PAGINA;
    o2.top_rodape = TOP_RODAPE;
    auto r2 = sintetico::gerar_relatorio_tipo2(o2);
    return {{1, std::move(r1.paginas), std::move(r1.esperado)},
            {2, std::move(r2.paginas), std::move(r2.esperado)}};
}

/// The pipeline's reading of `caminho`, its progress lines left out.
resultado_tabela ler(const std::string& caminho) {
    testing::internal::CaptureStdout();
    try {
        resultado_tabela r = pipeline::processar_pdf(caminho, false, std::nullopt, false);
        testing::internal::GetCapturedStdout();
        return r;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
}

TEST(variantes_pdf, todo_desenho_le_como_o_simples) {
    teste::pasta_temporaria pasta;
    for (const leiaute& l : leiautes()) {
        sintetico::gravar_variante("simples.pdf", l.paginas, variante::simples);
        const resultado_tabela simples = ler("simples.pdf");
        ASSERT_EQ(simples.registros, tabela_de_registros(l.esperado.registros));
        ASSERT_EQ(simples.totais_pdf, l.esperado.totais_pdf);
        const tabela conferencia_simples =
            conferencia::construir_conferencia(simples.registros, simples.totais_pdf);
        for (const auto& d : sintetico::variantes()) {
            if (!d.mesma_leitura) continue;
            SCOPED_TRACE("tipo " + std::to_string(l.tipo) + ", " + d.nome);
            if (d.v == variante::truetype_embutida && sintetico::fonte_truetype().empty()) {
                ADD_FAILURE() << "sem DejaVu Sans para embutir (pacote fonts-dejavu-core)";
                continue;
            }
            const std::string arquivo = std::string(d.nome) + ".pdf";
            sintetico::gravar_variante(arquivo, l.paginas, d.v);
            resultado_tabela r;
            try {
                r = ler(arquivo);
            } catch (const erro& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_EQ(r.registros, simples.registros);
            EXPECT_EQ(r.totais_pdf, simples.totais_pdf);
            EXPECT_EQ(r.empresas_sem_cnpj, simples.empresas_sem_cnpj);
            EXPECT_EQ(conferencia::construir_conferencia(r.registros, r.totais_pdf),
                      conferencia_simples);
            EXPECT_EQ(r.caracteres_sem_texto, 0u);
        }
    }
}

/// The letters the font without a text mapping draws: Latin-1's accented letters.
std::size_t sem_mapa(const std::vector<sintetico::pagina>& paginas) {
    std::size_t n = 0;
    for (const auto& p : paginas)
        for (const auto& t : p.textos)
            for (char32_t c : texto::para_u32(t.conteudo)) n += c >= 0xC0 && c <= 0xFF;
    return n;
}

// Glyphs without a text value read as U+FFFD: the reading goes on, counts them and warns,
// for either engine's lines.
TEST(variantes_pdf, glifos_sem_texto_sao_contados_e_avisados) {
    teste::pasta_temporaria pasta;
    for (const leiaute& l : leiautes()) {
        SCOPED_TRACE("tipo " + std::to_string(l.tipo));
        const std::size_t n = sem_mapa(l.paginas);
        ASSERT_GT(n, 0u);
        sintetico::gravar_variante("sem_mapa.pdf", l.paginas, variante::sem_mapeamento);
        testing::internal::CaptureStdout();
        const resultado_tabela r =
            pipeline::processar_pdf("sem_mapa.pdf", false, std::nullopt, false);
        const std::string impresso = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.caracteres_sem_texto, n);
        const std::string aviso = "  -> AVISO: " + std::to_string(n) +
                                  " caractere(s) sem correspondência de texto no PDF; confira "
                                  "nomes e serviços\n";
        EXPECT_TRUE(impresso.ends_with(" registros encontrados\n" + aviso)) << impresso;
        EXPECT_EQ(pipeline::aviso_sem_texto(n), aviso.substr(5, aviso.size() - 6));
    }
}

// Text drawn as outlines (and a page of images) holds no text: the user learns that, not
// that the layout is unknown. Text that matches no layout keeps the detection message.
TEST(variantes_pdf, pdf_sem_texto_diz_por_que) {
    teste::pasta_temporaria pasta;
    for (const leiaute& l : leiautes()) {
        SCOPED_TRACE("tipo " + std::to_string(l.tipo));
        sintetico::gravar_variante("curvas.pdf", l.paginas, variante::curvas);
        testing::internal::CaptureStdout();
        EXPECT_THAT([] { pipeline::processar_pdf("curvas.pdf", false, std::nullopt, false); },
                    ThrowsMessage<erro>(StrEq(
                        "O PDF não contém texto (páginas digitalizadas ou texto convertido em "
                        "curvas).")));
        testing::internal::GetCapturedStdout();
    }
    sintetico::pagina texto_qualquer;
    texto_qualquer.textos.push_back({72, 100, "Relatório sem assinatura de leiaute"});
    sintetico::gravar_pdf("outro.pdf", {sintetico::pagina{}, texto_qualquer});
    testing::internal::CaptureStdout();
    EXPECT_THAT([] { pipeline::processar_pdf("outro.pdf", false, std::nullopt, false); },
                ThrowsMessage<erro>(StrEq(pipeline::ERRO_DETECCAO)));
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

// A scan's searchable layer (each word on its own, without blanks, its baseline up to a
// point off the line's) and headers whose label, tax id and name sit up to 3 points apart
// give the layout's engine the plain drawing's very lines, and so its records, on reports
// of several suppliers and pages.
TEST(variantes_pdf, camadas_tremidas_e_cabecalhos_desalinhados_dao_as_linhas_do_simples) {
    teste::pasta_temporaria pasta;
    for (const std::uint64_t semente : {1u, 77u, 2021u}) {
        sintetico::opcoes_tipo1 o1;
        o1.semente = semente;
        o1.paginas = 4;
        sintetico::opcoes_tipo2 o2;
        o2.semente = semente;
        o2.paginas = 4;
        const std::pair<int, std::vector<sintetico::pagina>> relatorios[] = {
            {1, sintetico::gerar_relatorio_tipo1(o1).paginas},
            {2, sintetico::gerar_relatorio_tipo2(o2).paginas},
        };
        for (const auto& [tipo, paginas] : relatorios) {
            // Engine B reads the positional report, engine A the payment movements.
            const auto linhas = [tipo = tipo](const std::string& pdf) {
                return tipo == 1 ? pdf_utils::extrair_linhas_pdf_mupdf(pdf)
                                 : pdf_utils::extrair_linhas_pdf_layout(pdf);
            };
            sintetico::gravar_variante("simples.pdf", paginas, variante::simples);
            const std::vector<std::string> simples = linhas("simples.pdf");
            const resultado_tabela lido_simples = ler("simples.pdf");
            for (const auto& d : sintetico::variantes()) {
                if (d.v != variante::palavras_tremidas_1 && d.v != variante::palavras_tremidas_2 &&
                    d.v != variante::cabecalho_desalinhado)
                    continue;
                SCOPED_TRACE("semente " + std::to_string(semente) + ", tipo " +
                             std::to_string(tipo) + ", " + d.nome);
                sintetico::gravar_variante("variante.pdf", paginas, d.v);
                EXPECT_EQ(linhas("variante.pdf"), simples);
                const resultado_tabela r = ler("variante.pdf");
                EXPECT_EQ(r.registros, lido_simples.registros);
                EXPECT_EQ(r.totais_pdf, lido_simples.totais_pdf);
                EXPECT_EQ(r.fora, lido_simples.fora);
            }
        }
    }
}

}  // namespace
