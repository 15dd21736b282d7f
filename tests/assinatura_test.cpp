/*
 * Tests the signing of an R-4020 event from certificate file to finished XML, with the schemas and
 * xmlsec1 as outside judges. Each test makes its certificates in a scratch folder, loads them
 * through the program and signs the event from evento_de_teste. That event is the same on each
 * call, because its time stamp is fixed; the literal ids and the byte comparison at the end depend
 * on it. Outside Windows, the tests that verify signatures need the xmlsec1 command to be
 * installed.
 */
#include "reinf/assinatura.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "apoio.h"
#include "apoio_reinf.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "reinf/esquemas.h"
#include "reinf/r4020.h"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

namespace {

// Spaces, a symbol and accented letters make the writer and the loader of the file agree on the
// password's encoding.
const std::string SENHA = "s3nh@ de teste, com acentuação";

std::string evento_de_teste() {
    pagamentos::pagamento p;
    p.fornecedor = "ALFA SERVIÇOS LTDA";
    p.cnpj = "11.000.018/0001-00";
    p.natureza = "17099";
    p.codigo_darf = "6190";
    p.data = teste::dia(2021, 5, 16);
    p.valor = 1199.16;
    // 4.8% of 1199.16 is 57.5597, rounded to 57.56; the tampering test below looks for this amount
    // in the XML.
    p.irrf = 57.56;
    // The clock is replaced by a fixed stamp, which becomes part of the event's id: "ID1",
    // 98765432 padded with zeros to 14 digits, 20240115103000, then 00001.
    const auto m = r4020::montar({p}, teste::orgao_de_teste(), [] { return "20240115103000"; });
    return r4020::xml(m.eventos.at(0), teste::orgao_de_teste());
}

std::string assinar(const std::string& xml, const assinatura::certificado& c) {
    // The element and attribute names tell the signer which node to sign and where to find the id
    // it refers to.
    return assinatura::assinar(xml, r4020::ELEMENTO_EVENTO, r4020::ATRIBUTO_ID, c);
}

std::size_t ocorrencias(const std::string& s, const std::string& trecho) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto i = s.find(trecho); i != std::string::npos; i = s.find(trecho, i + 1)) ++n;
    return n;
}

}  // namespace

TEST(assinatura, evento_assinado_valida_no_esquema_e_a_assinatura_confere_no_xmlsec1) {
    teste::pasta_temporaria tmp;
    const std::string pem = teste::gravar_certificado("orgao.pfx", SENHA);
    const auto c = assinatura::carregar("orgao.pfx", senha::segredo(SENHA));
    EXPECT_EQ(c.titular(), "ORGAO DE TESTE:98765432000198");

    const std::string assinado = assinar(evento_de_teste(), c);
    teste::gravar_arquivo("evento.xml", assinado);
    EXPECT_THAT(teste::problemas_r4020(assinado), ElementsAre());
    // The program's own schema check has to agree with the one that reads the committed file.
    EXPECT_THAT(esquemas_reinf::problemas(assinado, esquemas_reinf::esquema::r4020), ElementsAre());
    // These are compared as text, so a change in attribute order or namespace prefix fails here
    // even if the XML means the same.
    for (const char* trecho :
         {"<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">",
          "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>",
          "<Reference URI=\"#ID1987654320000002024011510300000001\">",
          "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>",
          "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>",
          "<X509Certificate>"})
        EXPECT_THAT(assinado, HasSubstr(trecho));
    // The signature is the root's last child, after the event it signs.
    EXPECT_LT(assinado.find("</evtRetPJ>"), assinado.find("<Signature"));

    std::string saida;
    EXPECT_EQ(teste::verificar_com_xmlsec1("evento.xml", pem, saida), 0) << saida;
    EXPECT_THAT(saida, HasSubstr("OK"));

    // One cent changed after signing breaks it.
    std::string adulterado = assinado;
    // The element is 20 characters long: 7 for the opening tag, 5 for the amount and 8 for the
    // closing tag. If it were missing, find would return npos and replace would throw, so an
    // unchanged document cannot pass for a tampered one.
    adulterado.replace(adulterado.find("<vlrIR>57,56</vlrIR>"), 20, "<vlrIR>57,55</vlrIR>");
    teste::gravar_arquivo("adulterado.xml", adulterado);
    EXPECT_NE(teste::verificar_com_xmlsec1("adulterado.xml", pem, saida), 0) << saida;
}

TEST(assinatura, arquivos_pfx_como_as_autoridades_os_entregam) {
    teste::pasta_temporaria tmp;
    struct caso {
        const char* nome;
        teste::opcoes_certificado opcoes;
    };
    // Both cases start from the default options, and each then switches on a single one, so a
    // failure points at that option.
    caso casos[]{{"legado", {}}, {"com_cadeia", {}}};
    casos[0].opcoes.legado = true;      // RC2 and triple DES, as older tools export
    casos[1].opcoes.com_cadeia = true;  // the authority's certificate in the file too
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string arquivo = std::string(c.nome) + ".pfx";
        // For "com_cadeia" this is the authority's certificate, so xmlsec1 has to link the signer
        // to it; for "legado" it is the signer's own.
        const std::string pem_confiavel = teste::gravar_certificado(arquivo, SENHA, c.opcoes);
        const auto cert = assinatura::carregar(arquivo, senha::segredo(SENHA));
        const std::string assinado = assinar(evento_de_teste(), cert);
        // KeyInfo holds the signer's certificate alone: the schema takes exactly one.
        EXPECT_EQ(ocorrencias(assinado, "<X509Certificate>"), 1u);
        EXPECT_THAT(teste::problemas_r4020(assinado), ElementsAre());
        teste::gravar_arquivo(arquivo + ".xml", assinado);
        std::string saida;
        EXPECT_EQ(teste::verificar_com_xmlsec1(arquivo + ".xml", pem_confiavel, saida), 0) << saida;
    }
}

TEST(assinatura, certificado_que_nao_serve_e_um_erro_claro_sem_a_senha) {
    teste::pasta_temporaria tmp;
    teste::gravar_certificado("orgao.pfx", SENHA);
    teste::opcoes_certificado vencido;
    // A negative value gives a certificate that ended ten days ago, while its password stays
    // correct.
    vencido.dias_de_validade = -10;
    teste::gravar_certificado("vencido.pfx", SENHA, vencido);
    teste::gravar_arquivo("texto.pfx", "não é um certificado");

    // ThrowsMessage calls the function it is given, so this returns a closure instead of loading
    // at once. The capture by copy keeps both strings alive after this lambda returns.
    const auto carregar = [](const std::string& arquivo, const std::string& senha) {
        return [=] { assinatura::carregar(arquivo, senha::segredo(senha)); };
    };
    EXPECT_THAT(carregar("orgao.pfx", "senha errada"),
                ThrowsMessage<erro>("Senha incorreta para o certificado 'orgao.pfx'."));
    // An empty password must be refused as a wrong one, not reported as an unreadable file.
    EXPECT_THAT(carregar("orgao.pfx", ""), ThrowsMessage<erro>(HasSubstr("Senha incorreta")));
    EXPECT_THAT(carregar("vencido.pfx", SENHA), ThrowsMessage<erro>(HasSubstr("venceu em")));
    EXPECT_THAT(carregar("texto.pfx", SENHA),
                ThrowsMessage<erro>(HasSubstr("não é um certificado A1")));
    EXPECT_THAT(carregar("ausente.pfx", SENHA),
                ThrowsMessage<erro>(HasSubstr("Não foi possível ler o certificado 'ausente.pfx'")));
    // No message ever quotes the password.
    for (const auto& [arquivo, senha] :
         {std::pair{"orgao.pfx", "senha errada"}, std::pair{"vencido.pfx", SENHA.c_str()}}) {
        // A matcher on a fixed text cannot express "does not contain", so the message is caught
        // and searched. The expired file is opened with the right password, which must stay out of
        // the message as well.
        try {
            carregar(arquivo, senha)();
            ADD_FAILURE() << arquivo;
        } catch (const erro& e) {
            EXPECT_THAT(e.what(), Not(HasSubstr(senha)));
        }
    }
}

TEST(assinatura, assinatura_vazia_e_a_do_evento_assinado_sem_os_valores) {
    const std::string id = "ID1987654320000002024011510300000001";
    // The id must be that of the event itself, since it becomes the target of the signature's
    // reference.
    const std::string vazia = assinatura::com_assinatura_vazia(evento_de_teste(), id);
    EXPECT_THAT(teste::problemas_r4020(vazia), ElementsAre());
    EXPECT_THAT(vazia, HasSubstr("<SignatureValue/>"));
    EXPECT_THAT(vazia, HasSubstr("<X509Certificate/>"));
    EXPECT_THAT(vazia, HasSubstr("<Reference URI=\"#" + id + "\">"));

    // The signed event, its digest, value and certificate taken out, is the same document
    // byte for byte: the empty signature has the shape and the place of a real one.
    teste::pasta_temporaria tmp;
    teste::gravar_certificado("orgao.pfx", SENHA);
    const auto c = assinatura::carregar("orgao.pfx", senha::segredo(SENHA));
    const std::string assinado = assinar(evento_de_teste(), c);
    // The back-reference ties the closing tag to the opening one, and [^<]* stops at the next tag.
    // So <DigestValue>abc</DigestValue> becomes <DigestValue/>, the form that the empty signature
    // uses.
    const std::regex valor("<(DigestValue|SignatureValue|X509Certificate)>[^<]*</\\1>");
    EXPECT_EQ(std::regex_replace(assinado, valor, "<$1/>"), vazia);
}
