/*
 * Makes throwaway certificates and judges Reinf XML by means independent of the program: libxml2
 * with the schema files, and the xmlsec1 command. gravar_certificado builds a key, optionally an
 * authority, and a certificate, packs them into a PKCS#12 file and returns the PEM of the
 * certificate to trust, which a test later hands to verificar_com_xmlsec1. The OpenSSL and libxml2
 * objects are raw pointers, released by hand once their content has been copied out.
 */
#include "apoio_reinf.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "apoio.h"
#include "base/datas.h"
#include "reinf/assinatura_interno.h"

namespace velmora::teste {

namespace {

// Takes pointers as well as conditions: a null result converts to false and becomes an exception
// naming the call.
void exigir(bool ok, const char* o_que) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL falhou em ") + o_que);
}

// With a null emissor the certificate is self-signed: its own subject is the issuer and its own
// key signs it. The caller owns the result and frees it with X509_free.
X509* novo_certificado(EVP_PKEY* chave, const std::string& titular, X509* emissor,
                       EVP_PKEY* chave_emissor, long dias, long serie, bool autoridade) {
    X509* c = X509_new();
    exigir(c, "X509_new");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serie);
    if (dias >= 0) {
        // The validity starts a day ago, so the certificate is already in force when the test
        // runs.
        X509_gmtime_adj(X509_getm_notBefore(c), -86400L);
        X509_gmtime_adj(X509_getm_notAfter(c), dias * 86400L);
    } else {
        // An expired certificate still needs a start before its end: with dias at -10 it was valid
        // from 40 days ago until 10 days ago.
        X509_gmtime_adj(X509_getm_notBefore(c), (dias - 30) * 86400L);
        X509_gmtime_adj(X509_getm_notAfter(c), dias * 86400L);
    }
    X509_set_pubkey(c, chave);
    X509_NAME* nome = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(titular.c_str()), -1, -1, 0);
    X509_set_issuer_name(c, emissor ? X509_get_subject_name(emissor) : nome);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor ? emissor : c, c, nullptr, nullptr, 0);
    // An authority may sign certificates and revocation lists; any other certificate may only sign
    // documents.
    for (const auto& [nid, valor] :
         {std::pair{NID_basic_constraints, autoridade ? "critical,CA:TRUE" : "CA:FALSE"},
          std::pair{NID_key_usage, autoridade ? "critical,keyCertSign,cRLSign"
                                              : "critical,digitalSignature,nonRepudiation"}}) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
        exigir(e, "X509V3_EXT_conf_nid");
        // X509_add_ext stores a copy, so the extension is freed here in either case.
        X509_add_ext(c, e, -1);
        X509_EXTENSION_free(e);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's length, and 0 on failure.
    exigir(X509_sign(c, chave_emissor ? chave_emissor : chave, EVP_sha256()) > 0, "X509_sign");
    return c;
}

std::string pem_de(X509* c) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, c);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(b, &dados);
    // The data still belongs to the BIO, so it is copied before BIO_free.
    std::string r(dados, static_cast<std::size_t>(n));
    BIO_free(b);
    return r;
}

std::vector<std::string> validar_com_arquivo(const std::string& xml, const std::string& xsd) {
    // libxml2 takes a plain function pointer, so the callback cannot capture r and reaches it
    // through this static, set again on each call. Only one validation may run at a time.
    static std::vector<std::string>* destino = nullptr;
    std::vector<std::string> r;
    destino = &r;
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt((pasta_dos_esquemas() + "/" + xsd).c_str());
    xmlSchemaPtr s = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    // A schema that cannot be read is a broken test setup and throws, whereas unreadable XML is a
    // finding about the input and is returned as one.
    if (!s) throw std::runtime_error("esquema ilegível: " + xsd);
    xmlDocPtr d =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!d) {
        xmlSchemaFree(s);
        return {"XML ilegível"};
    }
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidStructuredErrors(
        v, [](void*, xmlErrorPtr e) { destino->push_back(e->message ? e->message : "?"); },
        nullptr);
    const int res = xmlSchemaValidateDoc(v, d);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(d);
    xmlSchemaFree(s);
    // Callers read an empty list as valid, so a failed validation that produced no message still
    // has to add one.
    if (res != 0 && r.empty()) r.emplace_back("inválido");
    return r;
}

}  // namespace

std::string gravar_certificado(const std::string& caminho, const std::string& senha,
                               const opcoes_certificado& o) {
    // The program's own start of OpenSSL, with the legacy provider that the older files need.
    assinatura::iniciar();
    EVP_PKEY* chave = EVP_RSA_gen(2048);
    exigir(chave, "EVP_RSA_gen");
    EVP_PKEY* chave_ac = nullptr;
    X509* ac = nullptr;
    // The authority comes first, since its key signs the certificate made below.
    if (o.com_cadeia) {
        chave_ac = EVP_RSA_gen(2048);
        exigir(chave_ac, "EVP_RSA_gen");
        ac = novo_certificado(chave_ac, "AC DE TESTE", nullptr, nullptr, 3650, 1, true);
    }
    // Without a chain the certificate is self-signed and marked as an authority, so that it can
    // serve as its own trusted root.
    X509* c =
        novo_certificado(chave, o.titular, ac, chave_ac, o.dias_de_validade, 2, !o.com_cadeia);
    STACK_OF(X509)* cadeia = nullptr;
    if (ac) {
        cadeia = sk_X509_new_null();
        // The stack holds a duplicate, so freeing the stack and freeing ac below release two
        // separate objects.
        sk_X509_push(cadeia, X509_dup(ac));
    }
    // Zero leaves the choice of encryption to OpenSSL's defaults; the legacy pair encrypts the key
    // with triple DES and the certificate with 40-bit RC2.
    const int nid_chave = o.legado ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    const int nid_cert = o.legado ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    PKCS12* p12 =
        PKCS12_create(senha.c_str(), "teste", chave, c, cadeia, nid_chave, nid_cert, 0, 0, 0);
    exigir(p12, "PKCS12_create");
    BIO* b = BIO_new(BIO_s_mem());
    i2d_PKCS12_bio(b, p12);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(b, &dados);
    // PKCS#12 is binary and may contain zero bytes, so the string is built with an explicit
    // length.
    gravar_arquivo(caminho, std::string(dados, static_cast<std::size_t>(n)));
    BIO_free(b);
    PKCS12_free(p12);
    // The PEM is that of the root to trust: the authority's when there is one, otherwise the
    // certificate's own.
    const std::string pem = pem_de(ac ? ac : c);
    // These functions accept null, so the same clean-up serves the case without an authority.
    sk_X509_pop_free(cadeia, X509_free);
    X509_free(c);
    X509_free(ac);
    EVP_PKEY_free(chave);
    EVP_PKEY_free(chave_ac);
    return pem;
}

contribuinte::orgao orgao_de_teste() {
    // Both CNPJs share the root 98765432 and differ in the branch, 0001 and 0002, as the
    // establishment has to belong to the body.
    return contribuinte::de_textos("98.765.432/0001-98", "103-1", "98.765.432/0002-79",
                                   "produção restrita");
}

data_hora dia(int ano, unsigned mes, unsigned d) {
    return datas::de_civil(ano, mes, d).value();
}

std::string pasta_dos_esquemas() {
    // The schemas are reached from the fixtures folder, so this path depends on where the two
    // trees lie relative to each other.
    return std::string(VELMORA_FIXTURES) + "/../../src/core/reinf/esquemas";
}

std::vector<std::string> problemas_r4020(const std::string& xml) {
    return validar_com_arquivo(xml, "R-4020-evt4020PagtoBeneficiarioPJ-v2_01_02_B.xsd");
}

std::vector<std::string> problemas_lote(const std::string& xml) {
    return validar_com_arquivo(xml, "envioLoteEventosAssincrono-v1_00_00.xsd");
}

int verificar_com_xmlsec1(const std::string& arquivo, const std::string& pem_confiavel,
                          std::string& saida) {
#ifdef _WIN32
    // Cross-built for Windows, the tests run under Wine, where there is no xmlsec1 command:
    // the Windows build's signatures are checked by scripts/windows --teste instead.
    (void)arquivo;
    (void)pem_confiavel;
    saida = "xmlsec1 não existe no Windows";
    return -1;
#else
    const std::string pem = arquivo + ".confiavel.pem";
    gravar_arquivo(pem, pem_confiavel);
    // Without a DTD xmlsec1 does not know that "id" is an identifier; --id-attr says so for
    // evtRetPJ, which lets it resolve the signature's "#ID..." reference. Normal and error output
    // go to one file.
    const std::string comando =
        "xmlsec1 --verify --enabled-key-data x509 --trusted-pem '" + pem +
        "' --id-attr:id "
        "http://www.reinf.esocial.gov.br/schemas/evt4020PagtoBeneficiarioPJ/v2_01_02:evtRetPJ '" +
        arquivo + "' >'" + arquivo + ".xmlsec1.txt' 2>&1";
    const int r = std::system(comando.c_str());
    saida = ler_arquivo(arquivo + ".xmlsec1.txt");
    std::filesystem::remove(arquivo + ".xmlsec1.txt");
    std::filesystem::remove(pem);
    // std::system returns a wait status, not the exit code. An abnormal end gives -1, which cannot
    // be taken for the 0 of a valid signature.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
#endif
}

std::vector<std::pair<std::string, std::string>> arquivos_sob(const std::string& pasta) {
    std::vector<std::pair<std::string, std::string>> r;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception. The
    // order of the entries is unspecified.
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta, ec))
        if (e.is_regular_file()) r.emplace_back(e.path().string(), ler_arquivo(e.path()));
    return r;
}

}  // namespace velmora::teste
