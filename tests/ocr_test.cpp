// OCR: check digits of tax ids, and scanned pages read into the same records as the text.

#include "pdf/ocr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "digitalizado.h"
#include "extracao/cnpj.h"
#include "extracao/pipeline.h"
#include "pdf/pdf_utils.h"
#include "pdf_sintetico.h"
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

/// The lines of page 0 as `m` reads them, from the text and from the page's image.
struct linhas_das_duas_formas {
    std::vector<std::string> texto, ocr;
};

linhas_das_duas_formas ler_pagina(const std::string& pdf, pipeline::motor m) {
    linhas_das_duas_formas r;
    pdf_utils::documento_pdf doc(pdf);
    if (m == pipeline::motor::layout)
        doc.ler_linhas_layout(0, r.texto);
    else
        doc.ler_linhas_mupdf(0, r.texto);
    ocr::leitor leitor;
    const ocr::leitura_pagina lida = leitor.ler(sintetico::renderizar_pagina(pdf, 0, ocr::DPI));
    r.ocr = m == pipeline::motor::layout
                ? pdf_utils::montar_linhas_layout(pdf_utils::palavras_layout(lida.caracteres))
                : pdf_utils::montar_linhas_mupdf(lida.palavras);
    return r;
}

const pipeline::leiaute& leiaute_do_tipo(int tipo) {
    for (const auto& l : pipeline::leiautes())
        if (l.tipo == tipo) return l;
    throw std::logic_error("tipo sem leiaute");
}

TEST(ocr, pagina_limpa_de_cada_leiaute_da_os_registros_do_texto) {
    teste::pasta_temporaria pasta;
    sintetico::opcoes_tipo1 o1;
    o1.paginas = 1;
    o1.sobreposicoes = false;
    sintetico::gravar_relatorio_tipo1("tipo1.pdf", o1);
    sintetico::opcoes_tipo2 o2;
    o2.paginas = 1;
    sintetico::gravar_relatorio_tipo2("tipo2.pdf", o2);

    for (const auto& [tipo, pdf] : {std::pair{1, "tipo1.pdf"}, std::pair{2, "tipo2.pdf"}}) {
        SCOPED_TRACE(pdf);
        const pipeline::leiaute& l = leiaute_do_tipo(tipo);
        const linhas_das_duas_formas linhas = ler_pagina(pdf, l.motor_linhas);
        const resultado_extracao do_texto = l.extrator(linhas.texto, false);
        const resultado_extracao do_ocr = l.extrator(linhas.ocr, false);
        ASSERT_FALSE(do_texto.registros.empty());
        EXPECT_EQ(do_ocr.registros, do_texto.registros);
        // A printed total that OCR misread never passes for agreement: its supplier is
        // "DIVERGENTE" in the reconciliation.
        ASSERT_EQ(do_ocr.totais_pdf.size(), do_texto.totais_pdf.size());
        const tabela conf = conferencia::construir_conferencia(
            tabela_de_registros(do_ocr.registros), do_ocr.totais_pdf);
        for (const auto& [chave, total] : do_texto.totais_pdf) {
            const double* lido = do_ocr.totais_pdf.procurar(chave);
            ASSERT_NE(lido, nullptr) << chave.second;
            if (*lido == total) continue;
            for (const auto& l : conf.linhas) {
                if (l[*conf.coluna("EMPRESA")] == celula{chave.second}) {
                    EXPECT_EQ(l[*conf.coluna("STATUS")], celula{std::string("DIVERGENTE")})
                        << chave.second;
                }
            }
        }
        EXPECT_EQ(pipeline::detectar_tipo_pdf(
                      linhas.ocr.size() > 50
                          ? std::vector<std::string>(linhas.ocr.begin(), linhas.ocr.begin() + 50)
                          : linhas.ocr),
                  tipo);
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
    sintetico::digitalizar("texto.pdf", "misto.pdf", ocr::DPI, std::nullopt, {1});

    const resultado_tabela do_texto =
        pipeline::processar_pdf("texto.pdf", false, std::nullopt, false);
    const resultado_tabela misto = pipeline::processar_pdf("misto.pdf", false, std::nullopt, false);
    EXPECT_EQ(misto.paginas, 2);
    EXPECT_EQ(misto.paginas_ocr, 1);
    EXPECT_EQ(do_texto.paginas_ocr, 0);
    EXPECT_EQ(misto.registros.linhas, do_texto.registros.linhas);
    EXPECT_EQ(misto.totais_pdf, do_texto.totais_pdf);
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
