// OCR: check digits of tax ids, and scanned pages read into the same records as the text.

#include "pdf/ocr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "correspondencia/gerar_percentuais.h"
#include "correspondencia/marcas_ocr.h"
#include "digitalizado.h"
#include "execucao/processamento.h"
#include "execucao/processamento_interno.h"
#include "extracao/cnpj.h"
#include "extracao/pipeline.h"
#include "pdf/pdf_utils.h"
#include "pdf_sintetico.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "resultado/conferencia.h"

namespace {

using namespace velmora;

TEST(cnpj, digitos_verificadores) {
    const struct {
        const char* texto;
        bool valido;
    } casos[] = {
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {"11.222.333/0001-82", false},  // second digit wrong
        {"11.222.333/0001-71", false},  // first digit wrong
        {"00.000.000/0000-00", false},
        {"11.111.111/1111-11", false},  // all equal: passes the arithmetic, no real id
        {"11.222.333/0001-8", false},
        {"11.222.333/0001-811", false},
        {"11.222.333/OOO1-81", false},  // letters read for digits
        {"", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(cnpj::digitos_validos(c.texto), c.valido);
    }
}

/// The lines of page 0 as `m` reads them, from the text and from a scanned copy of the page.
struct linhas_das_duas_formas {
    std::vector<std::string> texto, ocr;
};

linhas_das_duas_formas ler_pagina(const std::string& pdf, pipeline::motor m, double dpi,
                                  const std::optional<sintetico::degradacao>& d) {
    const std::string copia = pdf + ".digitalizado.pdf";
    sintetico::digitalizar(pdf, copia, dpi, d);
    linhas_das_duas_formas r;
    pdf_utils::documento_pdf texto(pdf), digitalizado(copia);
    if (m == pipeline::motor::layout) {
        texto.ler_linhas_layout(0, r.texto);
        digitalizado.ler_linhas_layout(0, r.ocr);
    } else {
        texto.ler_linhas_mupdf(0, r.texto);
        digitalizado.ler_linhas_mupdf(0, r.ocr);
    }
    return r;
}

const pipeline::leiaute& leiaute_do_tipo(int tipo) {
    for (const auto& l : pipeline::leiautes())
        if (l.tipo == tipo) return l;
    throw std::logic_error("tipo sem leiaute");
}

std::map<chave_total, double> somas(const std::vector<fornecedor>& registros) {
    std::map<chave_total, double> s;
    for (const auto& f : registros) s[{f.cnpj.str(), f.empresa.str()}] += f.valor;
    return s;
}

TEST(ocr, pagina_digitalizada_de_cada_leiaute_da_os_registros_do_texto) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo1 o1;
    o1.paginas = 1;
    o1.sobreposicoes = false;
    sintetico::gravar_relatorio_tipo1("tipo1.pdf", o1);
    sintetico::opcoes_tipo2 o2;
    o2.paginas = 1;
    sintetico::gravar_relatorio_tipo2("tipo2.pdf", o2);

    const struct {
        int tipo;
        const char* pdf;
        double dpi;
        std::optional<sintetico::degradacao> degradacao;
    } casos[] = {
        {1, "tipo1.pdf", 300.0, std::nullopt},
        {2, "tipo2.pdf", 300.0, std::nullopt},
        {2, "tipo2.pdf", 200.0, sintetico::degradacao{}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.pdf) + (c.degradacao ? ", degradada" : ", limpa"));
        const pipeline::leiaute& l = leiaute_do_tipo(c.tipo);
        const linhas_das_duas_formas linhas =
            ler_pagina(c.pdf, l.motor_linhas, c.dpi, c.degradacao);
        const resultado_extracao do_texto = l.extrator(linhas.texto, false);
        const resultado_extracao do_ocr = l.extrator(linhas.ocr, false);
        ASSERT_FALSE(do_texto.registros.empty());
        ASSERT_FALSE(do_texto.totais_pdf.empty());
        EXPECT_EQ(pipeline::detectar_tipo_pdf(
                      linhas.ocr.size() > 50
                          ? std::vector<std::string>(linhas.ocr.begin(), linhas.ocr.begin() + 50)
                          : linhas.ocr),
                  c.tipo);
        if (!c.degradacao) {
            EXPECT_EQ(do_ocr.registros, do_texto.registros);
            EXPECT_EQ(do_ocr.totais_pdf, do_texto.totais_pdf);
            continue;
        }
        // A degraded page may be misread, but never so that the reconciliation calls a
        // supplier "OK" whose sum is not the printed one.
        const tabela conf = conferencia::construir_conferencia(
            tabela_de_registros(do_ocr.registros), do_ocr.totais_pdf);
        const auto certas = somas(do_texto.registros), lidas = somas(do_ocr.registros);
        const std::size_t c_cnpj = *conf.coluna("CNPJ"), c_empresa = *conf.coluna("EMPRESA");
        for (const auto& linha : conf.linhas) {
            if (linha[*conf.coluna("STATUS")] != celula{std::string("OK")}) continue;
            const chave_total k{texto_de(linha[c_cnpj]), texto_de(linha[c_empresa])};
            SCOPED_TRACE(k.second);
            ASSERT_TRUE(certas.count(k) && lidas.count(k));
            EXPECT_NEAR(lidas.at(k), certas.at(k), 0.005);
        }
    }
}

}  // namespace

namespace {

using namespace velmora;

TEST(ocr, documento_misto_le_a_pagina_digitalizada_e_conta_as_paginas_de_ocr) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo2 o;
    o.paginas = 2;
    o.linhas_por_pagina = 25;
    sintetico::gravar_relatorio_tipo2("texto.pdf", o);
    const resultado_tabela do_texto =
        pipeline::processar_pdf("texto.pdf", false, std::nullopt, false);
    EXPECT_EQ(do_texto.paginas_ocr, 0);
    // A first page scanned is read with every other page at once, a later one after detection.
    for (const int digitalizada : {1, 0}) {
        SCOPED_TRACE(digitalizada);
        sintetico::digitalizar("texto.pdf", "misto.pdf", ocr::DPI, std::nullopt, {digitalizada});
        const resultado_tabela misto =
            pipeline::processar_pdf("misto.pdf", false, std::nullopt, false);
        EXPECT_EQ(misto.paginas, 2);
        EXPECT_EQ(misto.paginas_ocr, 1);
        EXPECT_EQ(misto.registros.linhas, do_texto.registros.linhas);
        EXPECT_EQ(misto.totais_pdf, do_texto.totais_pdf);
    }
}

// A scan's pages are dealt one at a time to a reader per core, each with a document and a
// Tesseract of its own: the lines come out in page order, as one document read page by
// page gives them, and of two damaged pages the earlier is the one reported.
TEST(ocr, paginas_digitalizadas_lidas_por_varios_leitores_saem_na_ordem) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo1 o1;
    o1.paginas = 3;
    o1.linhas_por_pagina = 12;
    o1.sobreposicoes = false;
    sintetico::gravar_relatorio_tipo1("tipo1.pdf", o1);
    sintetico::opcoes_tipo2 o2;
    o2.paginas = 5;
    o2.linhas_por_pagina = 12;
    sintetico::gravar_relatorio_tipo2("tipo2.pdf", o2);
    for (const int tipo : {1, 2}) {
        SCOPED_TRACE(tipo);
        const std::string texto = "tipo" + std::to_string(tipo) + ".pdf";
        sintetico::digitalizar(texto, "digitalizado.pdf", ocr::DPI);
        pdf_utils::documento_pdf um_so("digitalizado.pdf");
        std::vector<std::string> pagina_a_pagina;
        for (int p = 0; p < um_so.paginas(); ++p) {
            if (leiaute_do_tipo(tipo).motor_linhas == pipeline::motor::layout)
                um_so.ler_linhas_layout(p, pagina_a_pagina);
            else
                um_so.ler_linhas_mupdf(p, pagina_a_pagina);
        }
        const pipeline::leitura_pdf lida = pipeline::ler_pdf("digitalizado.pdf");
        EXPECT_EQ(lida.tipo, tipo);
        EXPECT_EQ(lida.paginas_ocr, um_so.paginas());
        EXPECT_EQ(lida.linhas, pagina_a_pagina);
    }

    // The image objects lie in page order: pages 3 and 5 of the type 2 scan lose theirs.
    std::string bytes = teste::ler_arquivo("digitalizado.pdf");
    std::vector<std::size_t> imagens;
    for (auto i = bytes.find("/Subtype/Image"); i != std::string::npos;
         i = bytes.find("/Subtype/Image", i + 1))
        imagens.push_back(i);
    ASSERT_EQ(imagens.size(), 5u);
    for (const int pagina : {5, 3}) {
        const std::size_t obj = bytes.rfind(" obj", imagens[static_cast<std::size_t>(pagina - 1)]);
        bytes.replace(obj, 4, " jbo");
    }
    teste::gravar_arquivo("danificado.pdf", bytes);
    EXPECT_THAT([] { pipeline::ler_pdf("danificado.pdf"); },
                testing::ThrowsMessage<erro>(testing::StrEq(
                    "Não foi possível ler a página 3 do PDF 'danificado.pdf': o arquivo está "
                    "danificado ou incompleto.")));
}

TEST(ocr, imagens_sem_leiaute_conhecido_e_bomba_de_pixels_terminam_com_erro_claro) {
    teste::pasta_temporaria pasta;
    sintetico::pagina p;
    p.textos.push_back({72, 100, "ATA DA REUNIÃO ORDINÁRIA DO CONSELHO", 12});
    p.textos.push_back({72, 130, "Aos cinco dias do mês de janeiro reuniram-se os membros.", 10});
    sintetico::gravar_pdf("ata.pdf", {p});
    sintetico::digitalizar("ata.pdf", "ata_digitalizada.pdf", ocr::DPI);
    sintetico::gravar_bomba_de_pixels("bomba.pdf", 60000, 60000);

    EXPECT_THAT([] { pipeline::ler_pdf("ata_digitalizada.pdf"); },
                testing::ThrowsMessage<erro>(testing::HasSubstr("identificar o tipo do PDF")));
    EXPECT_THAT(
        [] { pipeline::ler_pdf("bomba.pdf"); },
        testing::ThrowsMessage<erro>(testing::StrEq(
            "Não foi possível ler a página 1 do PDF 'bomba.pdf': a imagem da página é grande "
            "demais para o OCR (3600 milhões de pixels).")));
}

}  // namespace

namespace {

using namespace velmora;

/// The first creditor's CNPJ printed on page `pagina` (from 0) of a type 2 report.
std::string cnpj_do_credor(const sintetico::pagina& p) {
    const std::string rotulo = "Credor.........: ";
    for (const auto& t : p.textos)
        if (t.conteudo.starts_with(rotulo) &&
            cnpj::digitos_validos(t.conteudo.substr(rotulo.size(), 18)))
            return t.conteudo.substr(rotulo.size(), 18);
    throw std::logic_error("página sem credor com CNPJ");
}

TEST(ocr, execucao_marca_registros_lidos_por_ocr_e_cnpj_de_digito_errado) {
    teste::pasta_temporaria pasta;
    std::filesystem::create_directories("entrada");
    xlsx::salvar("entrada/percentuais.xlsx",
                 {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
    // A two-page report whose second page's creditor has a CNPJ with a wrong last digit,
    // wherever it is printed; the same report with that page scanned.
    sintetico::opcoes_tipo2 o;
    o.paginas = 2;
    o.linhas_por_pagina = 25;
    sintetico::relatorio_tipo2 rel = sintetico::gerar_relatorio_tipo2(o);
    const std::string certo = cnpj_do_credor(rel.paginas[1]);
    std::string errado = certo;
    errado.back() = errado.back() == '9' ? '0' : static_cast<char>(errado.back() + 1);
    for (auto& p : rel.paginas)
        for (auto& t : p.textos)
            if (const auto i = t.conteudo.find(certo); i != std::string::npos)
                t.conteudo.replace(i, certo.size(), errado);
    sintetico::gravar_pdf("texto.pdf", rel.paginas);
    sintetico::digitalizar("texto.pdf", "misto.pdf", ocr::DPI, std::nullopt, {1});

    processamento::estado_compartilhado estado;
    estado.processing = true;
    processamento::execucao(estado)._processar_thread({"texto.pdf", "misto.pdf"},
                                                      "entrada/percentuais.xlsx");
    const tabela texto = leitor_planilha::ler_aba("resultados/texto_irrf.xlsx", "IRRF");
    const tabela misto = leitor_planilha::ler_aba("resultados/misto_irrf.xlsx", "IRRF");

    // Which records hold an amount printed on the second page, from the text alone.
    const resultado_tabela lido = pipeline::processar_pdf("texto.pdf", false, std::nullopt, false);
    std::set<std::tuple<texto_compartilhado, texto_compartilhado, texto_compartilhado>> da_segunda;
    for (const auto& c : lido.contribuicoes)
        if (!c.total_impresso && c.pagina == 2u) da_segunda.insert({c.cnpj, c.empresa, c.servico});
    ASSERT_FALSE(da_segunda.empty());

    ASSERT_EQ(misto.colunas, texto.colunas);
    ASSERT_EQ(misto.n_linhas(), texto.n_linhas());
    const std::size_t obs = *texto.coluna("OBSERVACAO"), rev = *texto.coluna("REVISAO");
    const std::size_t cnpj = *texto.coluna("CNPJ");
    std::size_t marcados = 0, invalidos = 0;
    for (std::size_t i = 0; i < texto.n_linhas(); ++i) {
        const auto& t = texto.linhas[i];
        const auto& m = misto.linhas[i];
        SCOPED_TRACE(texto_de(t[0]) + " / " + texto_de(t[2]));
        for (std::size_t c = 0; c < t.size(); ++c) {
            if (c == obs || c == rev) continue;
            EXPECT_EQ(m[c], t[c]) << texto.colunas[c];
        }
        // A supplier without a CNPJ is blank here; its synthetic id is "SEM-CNPJ-" + name.
        const std::string id =
            texto_de(t[cnpj]).empty() ? "SEM-CNPJ-" + texto_de(t[0]) : texto_de(t[cnpj]);
        const bool por_ocr = da_segunda.count({id, texto_de(t[0]), texto_de(t[2])}) != 0;
        const bool invalido = por_ocr && texto_de(t[cnpj]) == errado;
        const std::string antes = texto_de(t[obs]);
        if (!por_ocr) {
            EXPECT_EQ(m[obs], t[obs]);
            EXPECT_EQ(m[rev], t[rev]);
        } else if (invalido) {
            EXPECT_EQ(texto_de(m[obs]), marcas_ocr::anotar(antes, true));
            EXPECT_EQ(m[rev], celula{std::string("S")});
        } else {
            EXPECT_EQ(texto_de(m[obs]), marcas_ocr::anotar(antes, false));
            EXPECT_EQ(m[rev], t[rev]);
        }
        // Text pages never carry the marks.
        EXPECT_EQ(marcas_ocr::marca(antes), "");
        marcados += por_ocr;
        invalidos += invalido;
    }
    EXPECT_GT(marcados, invalidos);
    EXPECT_GT(invalidos, 0u);
}

}  // namespace
