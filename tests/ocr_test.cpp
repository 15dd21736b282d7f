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
#include <utility>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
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

// Punctuation is optional, but there must be exactly 14 digits. For 112223330001 the weighted sum
// is 102, which leaves 3 modulo 11, so the first check digit is 11 - 3 = 8; with that 8 included
// the sum is 120, which leaves 10, so the second is 1.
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

// Scans the PDF into a copy beside it, then reads page 0 of both with the same engine, so a
// difference in the lines can come only from the scan. The copy's name depends on the PDF alone: a
// second case on the same report writes to the same path.
linhas_das_duas_formas ler_pagina(const std::string& pdf, pipeline::motor m, double dpi,
                                  const std::optional<sintetico::degradacao>& d) {
    const std::string copia = pdf + ".digitalizado.pdf";
    sintetico::digitalizar(pdf, copia, dpi, d);
    linhas_das_duas_formas r;
    pdf_utils::documento_pdf texto(pdf), digitalizado(copia);
    // The engine has to be the one the layout's extractor works with, so the caller passes the
    // layout's own `motor_linhas`.
    if (m == pipeline::motor::layout) {
        texto.ler_linhas_layout(0, r.texto);
        digitalizado.ler_linhas_layout(0, r.ocr);
    } else {
        texto.ler_linhas_mupdf(0, r.texto);
        digitalizado.ler_linhas_mupdf(0, r.ocr);
    }
    return r;
}

// Throws when no layout has the type, which fails the calling test at once.
const pipeline::leiaute& leiaute_do_tipo(int tipo) {
    for (const auto& l : pipeline::leiautes())
        if (l.tipo == tipo) return l;
    throw std::logic_error("tipo sem leiaute");
}

// Adds up the amounts of each supplier over its services, under the same CNPJ and name pair that
// keys the printed totals.
std::map<chave_total, double> somas(const std::vector<fornecedor>& registros) {
    std::map<chave_total, double> s;
    for (const auto& f : registros) s[{f.cnpj.str(), f.empresa.str()}] += f.valor;
    return s;
}

// Runs the extractor of each layout on the page's own text and on its scan. A clean scan must give
// identical records and totals; a degraded one is held to a weaker rule, checked through the
// reconciliation.
TEST(ocr, pagina_digitalizada_de_cada_leiaute_da_os_registros_do_texto) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo1 o1;
    // One page is enough because `ler_pagina` reads page 0 only.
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
        // Two empty results would compare equal, so the text side must first be shown to hold
        // records and totals.
        ASSERT_FALSE(do_texto.registros.empty());
        ASSERT_FALSE(do_texto.totais_pdf.empty());
        // The type is detected from at most the first 50 lines. A shorter page is passed whole,
        // since `begin() + 50` would run past its end.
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
        // The sums from the text are the reference; those from the scan are what the
        // reconciliation worked on.
        const auto certas = somas(do_texto.registros), lidas = somas(do_ocr.registros);
        const std::size_t c_cnpj = *conf.coluna("CNPJ"), c_empresa = *conf.coluna("EMPRESA");
        for (const auto& linha : conf.linhas) {
            // Only "OK" rows are judged; whatever was misread may show up under another status.
            if (linha[*conf.coluna("STATUS")] != celula{std::string("OK")}) continue;
            const chave_total k{texto_de(linha[c_cnpj]), texto_de(linha[c_empresa])};
            SCOPED_TRACE(k.second);
            // Also fails when an "OK" row bears a CNPJ or name that the text does not have, and
            // keeps the `at` calls below from throwing.
            ASSERT_TRUE(certas.count(k) && lidas.count(k));
            // Half a cent: rounding noise in the sums passes, a difference of one cent does not.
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

// Covers two ways a scanned PDF can be refused: its text is read but matches no known report, or
// its image is too large to be read at all. Both must end in an `erro` with a usable message.
TEST(ocr, imagens_sem_leiaute_conhecido_e_bomba_de_pixels_terminam_com_erro_claro) {
    teste::pasta_temporaria pasta;
    sintetico::pagina p;
    // Ordinary prose without any report label, so the failure has to come from detecting the type.
    p.textos.push_back({72, 100, "ATA DA REUNIÃO ORDINÁRIA DO CONSELHO", 12});
    p.textos.push_back({72, 130, "Aos cinco dias do mês de janeiro reuniram-se os membros.", 10});
    sintetico::gravar_pdf("ata.pdf", {p});
    sintetico::digitalizar("ata.pdf", "ata_digitalizada.pdf", ocr::DPI);
    // 60000 × 60000 is 3.6 thousand million pixels, the "3600 milhões" of the expected message.
    // That message counts pages from 1.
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
    // The CNPJ follows the label directly and takes 18 characters with its punctuation, as in
    // "11.222.333/0001-81". Creditors whose text there does not pass the digit check are skipped.
    const std::string rotulo = "Credor.........: ";
    for (const auto& t : p.textos)
        if (t.conteudo.starts_with(rotulo) &&
            cnpj::digitos_validos(t.conteudo.substr(rotulo.size(), 18)))
            return t.conteudo.substr(rotulo.size(), 18);
    throw std::logic_error("página sem credor com CNPJ");
}

// Processes the same report twice, as plain text and with its second page scanned, and compares
// the two result sheets row by row. The text run supplies the expected values, so only the marks
// and the review flags they raise may differ.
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
    // Built in memory and not written straight to disk, so the CNPJ can be altered before both
    // PDFs are made from the same pages.
    sintetico::relatorio_tipo2 rel = sintetico::gerar_relatorio_tipo2(o);
    const std::string certo = cnpj_do_credor(rel.paginas[1]);
    std::string errado = certo;
    // The first 13 digits allow a single last digit, so any change to it makes the id invalid. A 9
    // wraps to 0 to remain one digit.
    errado.back() = errado.back() == '9' ? '0' : static_cast<char>(errado.back() + 1);
    // Every page is altered, so a creditor that runs over from the first page keeps one id in the
    // whole report. The replacement has the same length.
    for (auto& p : rel.paginas)
        for (auto& t : p.textos)
            if (const auto i = t.conteudo.find(certo); i != std::string::npos)
                t.conteudo.replace(i, certo.size(), errado);
    sintetico::gravar_pdf("texto.pdf", rel.paginas);
    sintetico::digitalizar("texto.pdf", "misto.pdf", ocr::DPI, std::nullopt, {1});

    processamento::estado_compartilhado estado;
    estado.processing = true;
    // Both workbooks are read right after this call, so it must not return before they are
    // written.
    processamento::execucao(estado)._processar_thread({"texto.pdf", "misto.pdf"},
                                                      "entrada/percentuais.xlsx");
    const tabela texto = leitor_planilha::ler_aba("resultados/texto_irrf.xlsx", "IRRF");
    const tabela misto = leitor_planilha::ler_aba("resultados/misto_irrf.xlsx", "IRRF");

    // Which records hold an amount printed on the second page, from the text alone.
    const resultado_tabela lido = pipeline::processar_pdf("texto.pdf", false, std::nullopt, false);
    // Built from the text run, independently of the marks under test. Printed totals are left out
    // because a total on a page does not mark a record, and `pagina` counts from 1, so 2 is the
    // page scanned as index 1 above.
    std::set<std::tuple<texto_compartilhado, texto_compartilhado, texto_compartilhado>> da_segunda;
    for (const auto& c : lido.contribuicoes)
        if (!c.total_impresso && c.pagina == 2u) da_segunda.insert({c.cnpj, c.empresa, c.servico});
    ASSERT_FALSE(da_segunda.empty());

    // The loop compares row i with row i and uses the text sheet's column positions for both
    // sheets, so columns and row counts must agree first.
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
            // The note and the review flag are the two columns the marks may change; the other
            // cells must match exactly.
            if (c == obs || c == rev) continue;
            EXPECT_EQ(m[c], t[c]) << texto.colunas[c];
        }
        // A supplier without a CNPJ is blank here; its synthetic id is "SEM-CNPJ-" + name.
        const std::string id =
            texto_de(t[cnpj]).empty() ? "SEM-CNPJ-" + texto_de(t[0]) : texto_de(t[cnpj]);
        const bool por_ocr = da_segunda.count({id, texto_de(t[0]), texto_de(t[2])}) != 0;
        // The wrong CNPJ alone is not enough: a record of the same supplier with amounts only on
        // the first page stays unmarked.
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
    // Strictly more marked than invalid records means that both kinds of mark occurred, the plain
    // one and the CNPJ one.
    EXPECT_GT(marcados, invalidos);
    EXPECT_GT(invalidos, 0u);
}

}  // namespace

namespace {

using namespace velmora;

/// A page as the OCR reader hands it to the engines: each line's words left to right, 5
/// points a character and 4 between words, one blank character between the words of a line.
ocr::leitura_pagina leitura_de(const std::vector<std::vector<std::string>>& linhas) {
    ocr::leitura_pagina r;
    double top = 100.0;
    for (const auto& linha : linhas) {
        double x = 30.0;
        for (std::size_t i = 0; i < linha.size(); ++i) {
            const std::u32string cps = texto::para_u32(linha[i]);
            const double x1 = x + 5.0 * static_cast<double>(cps.size());
            r.palavras.push_back({x, top, x1, top + 9.0, linha[i]});
            if (i > 0) r.caracteres.push_back({U' ', x - 4.0, x, top});
            for (std::size_t k = 0; k < cps.size(); ++k)
                r.caracteres.push_back({cps[k], x + 5.0 * k, x + 5.0 * (k + 1), top});
            x = x1 + 4.0;
        }
        top += 14.0;
    }
    return r;
}

/// The lines both engines make of a page read by OCR.
std::pair<std::vector<std::string>, std::vector<std::string>> linhas_dos_motores(
    const ocr::leitura_pagina& l) {
    return {pdf_utils::montar_linhas_layout(pdf_utils::palavras_layout(l.caracteres)),
            pdf_utils::montar_linhas_mupdf(l.palavras)};
}

// A mark OCR reads as a word of its own, wherever it stands, is gone before either engine
// assembles lines: the header keeps its label and tax id together, the dated line its date
// first, and a line of nothing but a mark is no line. Marks that are part of a word stay.
TEST(ocr, marcas_soltas_saem_antes_dos_motores) {
    const std::vector<std::vector<std::string>> limpas = {
        {"Cod:", "4711", "EMPRESA", "X", "LTDA", "CNPJ/CPF", "12.345.678/0001-90"},
        {"Credor.........:", "11.000.018/0001-00", "ALFA", "SERVIÇOS", "LTDA"},
        {"01/02/2021", "12345", "OR", "3.3.90.39.99", "CAPATAZIA,", "ESTIVA", "1.234,56"},
        {"TOTAL", "DO", "FORNECEDOR", "1.234,56"},
    };
    const std::vector<std::string> esperadas = {
        "Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90",
        "Credor.........: 11.000.018/0001-00 ALFA SERVIÇOS LTDA",
        "01/02/2021 12345 OR 3.3.90.39.99 CAPATAZIA, ESTIVA 1.234,56",
        "TOTAL DO FORNECEDOR 1.234,56",
    };
    for (const char* marca : {"'", "`", "‘", "’", ",", "."}) {
        SCOPED_TRACE(marca);
        // Between the header's label and its tax id, at a line's start and end, between a
        // date and the next column, and alone on a line of its own.
        const ocr::leitura_pagina lida = leitura_de({
            {"Cod:", "4711", "EMPRESA", "X", "LTDA", "CNPJ/CPF", marca, "12.345.678/0001-90"},
            {"Credor.........:", marca, "11.000.018/0001-00", "ALFA", "SERVIÇOS", "LTDA", marca},
            {marca, "01/02/2021", marca, "12345", "OR", "3.3.90.39.99", "CAPATAZIA,", "ESTIVA",
             "1.234,56"},
            {marca},
            {"TOTAL", "DO", "FORNECEDOR", marca, "1.234,56"},
        });
        ocr::leitura_pagina sem_marcas = lida;
        ocr::tirar_marcas_soltas(sem_marcas);
        EXPECT_EQ(sem_marcas.palavras.size(), leitura_de(limpas).palavras.size());
        const auto [a, b] = linhas_dos_motores(sem_marcas);
        EXPECT_EQ(a, esperadas);
        EXPECT_EQ(b, esperadas);
        // Left in, the mark stands between the label and the tax id.
        EXPECT_NE(linhas_dos_motores(lida).second.front(), esperadas.front());
    }

    // Marks within or at the edge of a word, and marks OCR's list does not name, stay.
    const std::vector<std::vector<std::string>> guardadas = {
        {"Cod:", "12", "LOJA", "D'ÁGUA", "LTDA.", "CNPJ/CPF,", "12.345.678/0001-90"},
        {"01/02/2021", "''", "-", "*", "\"", "..", "NF-E", "1.234,56", "'5,00"},
    };
    ocr::leitura_pagina lida = leitura_de(guardadas);
    const auto antes = linhas_dos_motores(lida);
    ocr::tirar_marcas_soltas(lida);
    EXPECT_EQ(lida.palavras.size(), 16u);
    EXPECT_EQ(linhas_dos_motores(lida), antes);
    EXPECT_EQ(antes.second,
              (std::vector<std::string>{"Cod: 12 LOJA D'ÁGUA LTDA. CNPJ/CPF, 12.345.678/0001-90",
                                        "01/02/2021 '' - * \" .. NF-E 1.234,56 '5,00"}));
}

// A dotted leader's colon that OCR read with the mark after it as one word, or took for a
// ruling with it, is the colon again, and the header is read: left as it was, the supplier's
// header went unread and its payments stayed on the supplier before it.
TEST(ocr, dois_pontos_lidos_com_a_marca_seguinte_voltam_a_ser_dois_pontos) {
    const std::string esperada = "Credor......... : 11.000.018/0001-00 ALFA SERVIÇOS LTDA";
    for (const char* palavra : {":,", ":.", ":'", "|,", "|.", "|’", ":,,"}) {
        SCOPED_TRACE(palavra);
        ocr::leitura_pagina lida = leitura_de(
            {{"Credor.........", palavra, "11.000.018/0001-00", "ALFA", "SERVIÇOS", "LTDA"}});
        ocr::tirar_marcas_soltas(lida);
        const auto [a, b] = linhas_dos_motores(lida);
        EXPECT_EQ(a, std::vector<std::string>{esperada});
        EXPECT_EQ(b, std::vector<std::string>{esperada});
        const resultado_extracao r = pipeline::leiautes()[1].extrator(
            {a.front(), "3.3.90.39.99 SERVICOS DE LIMPEZA", "15/03/2021 000124 OB 20,00"}, false);
        ASSERT_EQ(r.registros.size(), 1u);
        EXPECT_EQ(r.registros[0].cnpj, "11.000.018/0001-00");
    }

    // Not after a leader, not only marks after the colon, or no mark at all: as they were.
    const std::vector<std::vector<std::string>> guardadas = {
        {"TOTAL", "|,", "1.234,56"},
        {"Credor.........", ":,5", "11.000.018/0001-00"},
        {"Credor.........", "|x", "11.000.018/0001-00"},
        {"Credor.........:", ",x", "11.000.018/0001-00"},
        {"Credor..", ":,", "11.000.018/0001-00"},
    };
    ocr::leitura_pagina lida = leitura_de(guardadas);
    const auto antes = linhas_dos_motores(lida);
    ocr::tirar_marcas_soltas(lida);
    EXPECT_EQ(linhas_dos_motores(lida), antes);
}

}  // namespace

namespace {

using namespace velmora;

bool comeca_com_data(const std::string& s) {
    return s.size() >= 10 && s[2] == '/' && s[5] == '/';
}

/// What no record takes, as read: the line text aside, which OCR may spell otherwise.
std::vector<std::string> fora_lido(const resultado_tabela& r) {
    std::vector<std::string> v;
    for (const auto& f : r.fora)
        v.push_back("página " + std::to_string(f.pagina.value_or(0)) + ": " +
                    (f.valor ? numeros::formatar_br(*f.valor) : "-") + " (motivo " +
                    std::to_string(static_cast<int>(f.motivo)) + ")");
    return v;
}

/// A table's rows as texts, for messages that show what differs.
std::vector<std::string> linhas_de(const tabela& t) {
    std::vector<std::string> r;
    for (const auto& l : t.linhas) {
        std::string s;
        for (const auto& c : l) s += texto_de(c) + " | ";
        r.push_back(s);
    }
    return r;
}

// A page scanned with marks printed in the gaps between its words, which OCR reads as words
// of their own, reads as the same page without them: each header's label and tax id still
// make a header (left in, the mark became the supplier's tax id or left the header
// unrecognised, and the first layout was not even detected), and each dated line still
// starts with its date.
TEST(ocr, marcas_impressas_entre_as_palavras_nao_mudam_a_leitura) {
    teste::pasta_temporaria pasta;
    for (const int tipo : {1, 2}) {
        std::vector<sintetico::pagina> paginas;
        if (tipo == 1) {
            sintetico::opcoes_tipo1 o;
            o.paginas = 1;
            o.sobreposicoes = false;
            paginas = sintetico::gerar_relatorio_tipo1(o).paginas;
        } else {
            sintetico::opcoes_tipo2 o;
            o.paginas = 1;
            paginas = sintetico::gerar_relatorio_tipo2(o).paginas;
        }
        // The creditor header with room for a mark between its label (59 points wide at the
        // report's size) and its tax id.
        const std::string rotulo = "Credor.........:";
        std::vector<sintetico::texto> rotulos;
        for (auto& t : paginas[0].textos)
            if (t.conteudo.starts_with(rotulo + " ")) {
                rotulos.push_back({t.x, t.top, rotulo, t.tamanho});
                t.conteudo.erase(0, rotulo.size() + 1);
                t.x += 75.0;
            }
        paginas[0].textos.insert(paginas[0].textos.end(), rotulos.begin(), rotulos.end());
        sintetico::gravar_pdf("texto.pdf", paginas);
        const resultado_tabela texto =
            pipeline::processar_pdf("texto.pdf", false, std::nullopt, false);
        ASSERT_FALSE(texto.registros.linhas.empty());

        for (const char* marca : {",", "."}) {
            SCOPED_TRACE("tipo " + std::to_string(tipo) + ", \"" + marca + "\"");
            sintetico::pagina marcada = paginas[0];
            std::size_t datadas = 0;
            for (const auto& t : paginas[0].textos) {
                const auto ha_id = [&] {
                    for (const auto& u : paginas[0].textos)
                        if (u.top == t.top && u.x > t.x) return true;
                    return false;
                };
                if (t.conteudo == rotulo)
                    marcada.textos.push_back({t.x + 66.0, t.top, marca, t.tamanho});
                if (t.conteudo == "CNPJ/CPF" && ha_id())
                    marcada.textos.push_back({t.x + 43.0, t.top, marca, t.tamanho});
                // Dated lines take the mark before the date and after it, in turn.
                if (comeca_com_data(t.conteudo) && t.x < 45.0)
                    marcada.textos.push_back(
                        {++datadas % 2 ? t.x - 8.0 : t.x + (tipo == 1 ? 44.0 : 53.5), t.top, marca,
                         t.tamanho});
            }
            ASSERT_GT(datadas, 10u);
            sintetico::gravar_pdf("marcado.pdf", {marcada});
            sintetico::digitalizar("marcado.pdf", "digitalizado.pdf", ocr::DPI);
            const resultado_tabela lido =
                pipeline::processar_pdf("digitalizado.pdf", false, std::nullopt, false);
            // On a difference, Tesseract's words as engine B lines them up tell why.
            const auto palavras = [] {
                std::string r;
                for (const auto& l : pdf_utils::extrair_linhas_pdf_mupdf("digitalizado.pdf"))
                    r += "\n  [" + l + "]";
                return r;
            };
            EXPECT_EQ(linhas_de(lido.registros), linhas_de(texto.registros)) << palavras();
            EXPECT_EQ(lido.totais_pdf, texto.totais_pdf);
            EXPECT_EQ(fora_lido(lido), fora_lido(texto));
            EXPECT_EQ(lido.cabecalhos_ilegiveis.size(), 0u);
        }
    }
}

}  // namespace

namespace {

using namespace velmora;

/// The reconciliation of a reading with its grand total, as the run builds it.
tabela conferencia_completa(const resultado_tabela& r) {
    tabela c = conferencia::construir_conferencia(r.registros, r.totais_pdf);
    if (r.geral) {
        double lido = 0.0;
        const std::size_t valor = *r.registros.coluna(COL_VALOR);
        for (const auto& l : r.registros.linhas) lido += numero(l[valor]).value_or(0.0);
        for (const auto& f : r.fora)
            if (f.pagamento()) lido += f.valor.value_or(0.0);
        conferencia::acrescentar_total_geral(c, lido, r.geral->valor);
    }
    return c;
}

/// Column `nome` of every row of `t`, by the row's EMPRESA and CNPJ.
std::map<chave_total, celula> por_fornecedor(const tabela& t, const std::string& nome) {
    std::map<chave_total, celula> r;
    for (const auto& l : t.linhas)
        r[{texto_de(l[*t.coluna(COL_CNPJ)]), texto_de(l[*t.coluna(COL_EMPRESA)])}] =
            l[*t.coluna(nome)];
    return r;
}

// A clean scan at 300 dpi of each sample and of a generated report of each layout reads as
// its text: the same records, printed totals, out-of-the-calculation amounts, statuses and
// grand total. Where the printed page itself cannot be read — the positional sample's
// descriptions that run under the code column, two texts over one another — the records of
// those lines keep their amounts and suppliers, and only their service texts differ.
TEST(ocr, copias_digitalizadas_leem_como_o_texto) {
    teste::pasta_temporaria pasta;
    const std::filesystem::path amostras =
        std::filesystem::path(teste::fixture("")) / ".." / ".." / "samples";
    sintetico::opcoes_tipo1 o1;
    o1.sobreposicoes = false;
    sintetico::gravar_relatorio_tipo1("tipo1.pdf", o1);
    sintetico::gravar_relatorio_tipo2("tipo2.pdf", {});
    // The positional sample is this report; its lines with texts over one another.
    sintetico::opcoes_tipo1 amostra1;
    amostra1.paginas = 3;
    const sintetico::relatorio_tipo1 fornecedores = sintetico::gerar_relatorio_tipo1(amostra1);
    ASSERT_FALSE(fornecedores.sobrepostas.empty());

    const struct {
        std::string pdf;
        const std::vector<std::size_t>* sobrepostas;
    } casos[] = {
        {(amostras / "PAGAMENTOS 2021.pdf").string(), nullptr},
        {(amostras / "FORNECEDORES 2021.pdf").string(), &fornecedores.sobrepostas},
        {"tipo1.pdf", nullptr},
        {"tipo2.pdf", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pdf);
        sintetico::digitalizar(c.pdf, "digitalizado.pdf", ocr::DPI);
        const resultado_tabela texto = pipeline::processar_pdf(c.pdf, false, std::nullopt, false);
        const resultado_tabela lido =
            pipeline::processar_pdf("digitalizado.pdf", false, std::nullopt, false);
        ASSERT_EQ(lido.paginas_ocr, texto.paginas.value_or(0));
        ASSERT_TRUE(texto.geral);

        EXPECT_EQ(lido.totais_pdf, texto.totais_pdf);
        EXPECT_EQ(fora_lido(lido), fora_lido(texto));
        EXPECT_EQ(lido.cabecalhos_ilegiveis, texto.cabecalhos_ilegiveis);
        const tabela conf_texto = conferencia_completa(texto);
        const tabela conf_lida = conferencia_completa(lido);
        if (!c.sobrepostas) {
            EXPECT_EQ(linhas_de(lido.registros), linhas_de(texto.registros));
            EXPECT_EQ(linhas_de(conf_lida), linhas_de(conf_texto));
            continue;
        }
        ASSERT_EQ(pipeline::ler_pdf(c.pdf).linhas, fornecedores.linhas);
        // The records with an amount on a line of overlapping texts; every other record is
        // read exactly.
        std::set<std::vector<std::string>> ilegiveis;
        for (const auto& k : texto.contribuicoes)
            if (!k.total_impresso &&
                std::count(c.sobrepostas->begin(), c.sobrepostas->end(), k.linha))
                ilegiveis.insert({k.empresa.str(), k.cnpj.str(), k.servico.str()});
        ASSERT_FALSE(ilegiveis.empty());
        std::size_t legiveis = 0;
        for (const auto& l : texto.registros.linhas) {
            if (ilegiveis.count({texto_de(l[0]), texto_de(l[1]), texto_de(l[2])})) continue;
            ++legiveis;
            EXPECT_NE(std::find(lido.registros.linhas.begin(), lido.registros.linhas.end(), l),
                      lido.registros.linhas.end())
                << texto_de(l[0]) << " / " << texto_de(l[2]);
        }
        EXPECT_GT(legiveis, 0u);
        EXPECT_EQ(por_fornecedor(conf_lida, conferencia::COL_STATUS),
                  por_fornecedor(conf_texto, conferencia::COL_STATUS));
        const auto extraido_texto = por_fornecedor(conf_texto, conferencia::COL_TOTAL_EXTRAIDO);
        for (const auto& [f, v] : por_fornecedor(conf_lida, conferencia::COL_TOTAL_EXTRAIDO)) {
            SCOPED_TRACE(f.second);
            ASSERT_TRUE(extraido_texto.count(f));
            EXPECT_NEAR(*numero(v), *numero(extraido_texto.at(f)), 0.005);
        }
        EXPECT_EQ(extraido_texto.size(),
                  por_fornecedor(conf_lida, conferencia::COL_TOTAL_EXTRAIDO).size());
    }
}

}  // namespace
