#include "reinf/lote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "apoio.h"
#include "apoio_reinf.h"
#include "base/numeros.h"
#include "extracao/cnpj.h"
#include "reinf/assinatura.h"
#include "reinf/esquemas.h"
#include "reinf/r4020.h"

using namespace velmora;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A valid CNPJ for each number: the root from `n`, branch 0001, then its check digits.
std::string cnpj_numero(int n) {
    std::string base = std::to_string(10000000 + n) + "0001";
    for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
        for (const char* e : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
            if (cnpj::digitos_validos(base + d + e)) return base + d + e;
    return {};
}

std::vector<r4020::evento> eventos_de(int beneficiarios) {
    std::vector<pagamentos::pagamento> ps;
    for (int i = 0; i < beneficiarios; ++i) {
        pagamentos::pagamento p;
        p.cnpj = cnpj_numero(i);
        p.fornecedor = "FORNECEDOR " + std::to_string(i);
        p.natureza = "17099";
        p.codigo_darf = "6190";
        p.data = teste::dia(2021, 5, 10);
        p.valor = 100.0 + i;
        p.irrf = numeros::arredondar2(p.valor * 0.048);
        ps.push_back(p);
    }
    return r4020::montar(ps, teste::orgao_de_teste(), [] { return "20240115103000"; }).eventos;
}

// The document of the event with id `id` inside a batch, cut out as a document of its own.
std::string evento_do_lote(const std::string& lote_xml, const std::string& id) {
    const std::string abre = "<evento Id=\"" + id + "\">";
    const auto i = lote_xml.find(abre);
    const auto f = lote_xml.find("</evento>", i);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           lote_xml.substr(i + abre.size(), f - i - abre.size());
}

}  // namespace

TEST(lote, cento_e_vinte_beneficiarios_num_mes_dao_tres_lotes_de_ate_cinquenta) {
    const auto eventos = eventos_de(120);
    ASSERT_EQ(eventos.size(), 120u);
    std::vector<lote::evento_xml> xs;
    for (const auto& e : eventos) {
        const std::string xml = r4020::xml(e, teste::orgao_de_teste());
        xs.push_back({e.id, assinatura::com_assinatura_vazia(xml, e.id)});
    }
    const auto lotes = lote::lotes(teste::orgao_de_teste(), xs);
    ASSERT_EQ(lotes.size(), 3u);
    std::size_t k = 0;
    for (const std::size_t esperado : {50u, 50u, 20u}) {
        SCOPED_TRACE(k);
        const std::string& l = lotes[k];
        std::size_t n = 0;
        for (auto i = l.find("<evento Id="); i != std::string::npos;
             i = l.find("<evento Id=", i + 1))
            ++n;
        EXPECT_EQ(n, esperado);
        EXPECT_THAT(teste::problemas_lote(l), ElementsAre());
        EXPECT_THAT(esquemas_reinf::problemas(l, esquemas_reinf::esquema::lote), ElementsAre());
        // (Found, not matched, so that a failure does not print the whole batch.)
        EXPECT_NE(l.find("<ideContribuinte>\n      <tpInsc>1</tpInsc>\n      "
                         "<nrInsc>98765432</nrInsc>"),
                  std::string::npos);
        // Every event keeps its order and its id on the element that carries it.
        const auto i = l.find("<evento Id=\"" + eventos[k * 50].id + "\">");
        EXPECT_NE(i, std::string::npos);
        EXPECT_EQ(l.find("<evento Id="), i);
        EXPECT_EQ(l.find("<Reinf xmlns=\"" + r4020::NAMESPACE + "\">"), l.find("<Reinf", i));
        ++k;
    }
    EXPECT_EQ(lote::nome_arquivo(3), "lote-3.xml");

    // The envelopes the declaration checks are the same batches, each event's document
    // (after its XML declaration) put back in the place of the empty element.
    const std::string vazio = "<Reinf xmlns=\"" + r4020::NAMESPACE + "\"/>";
    const auto envelopes = lote::envelopes(teste::orgao_de_teste(), xs, vazio);
    ASSERT_EQ(envelopes.size(), lotes.size());
    for (std::size_t j = 0; j < lotes.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_THAT(esquemas_reinf::problemas(envelopes[j], esquemas_reinf::esquema::lote),
                    ElementsAre());
        std::string refeito = envelopes[j];
        for (std::size_t e = j * 50; e < std::min<std::size_t>(xs.size(), (j + 1) * 50); ++e) {
            std::string documento = xs[e].xml.substr(xs[e].xml.find("?>\n") + 3);
            documento.pop_back();  // its final line break
            refeito.replace(refeito.find(vazio), vazio.size(), documento);
        }
        EXPECT_TRUE(refeito == lotes[j]);
    }
    // An envelope the schema refuses is refused with its events left out too.
    contribuinte::orgao errado = teste::orgao_de_teste();
    errado.cnpj = "987";
    EXPECT_THAT(esquemas_reinf::problemas(lote::envelopes(errado, xs, vazio).front(),
                                          esquemas_reinf::esquema::lote),
                Contains(HasSubstr("nrInsc")));
}

TEST(lote, evento_assinado_dentro_do_lote_continua_valido_e_assinado) {
    teste::pasta_temporaria tmp;
    const std::string pem = teste::gravar_certificado("orgao.pfx", "senha");
    const auto c = assinatura::carregar("orgao.pfx", senha::segredo("senha"));
    const auto eventos = eventos_de(2);
    std::vector<lote::evento_xml> xs;
    for (const auto& e : eventos)
        xs.push_back({e.id, assinatura::assinar(r4020::xml(e, teste::orgao_de_teste()),
                                                r4020::ELEMENTO_EVENTO, r4020::ATRIBUTO_ID, c)});
    const std::string l = lote::xml(teste::orgao_de_teste(), xs);
    EXPECT_THAT(teste::problemas_lote(l), ElementsAre());
    for (const auto& e : eventos) {
        SCOPED_TRACE(e.id);
        // Byte for byte as signed, and still valid and verifiable on its own.
        const std::string dentro = evento_do_lote(l, e.id);
        EXPECT_THAT(teste::problemas_r4020(dentro), ElementsAre());
        teste::gravar_arquivo(e.id + ".xml", dentro);
        std::string saida;
        EXPECT_EQ(teste::verificar_com_xmlsec1(e.id + ".xml", pem, saida), 0) << saida;
    }
    // And verifiable where it stands, inside the batch.
    teste::gravar_arquivo("lote.xml", l);
    std::string saida;
    EXPECT_EQ(teste::verificar_com_xmlsec1("lote.xml", pem, saida), 0) << saida;
}
