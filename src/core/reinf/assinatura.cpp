#include "reinf/assinatura.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/arquivos.h"
#include "base/da_thread.h"
#include "base/erro.h"
#include "base/texto.h"
#include "reinf/assinatura_interno.h"
#include "reinf/xml_interno.h"

namespace velmora::assinatura {

struct certificado::impl {
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    /// The key as xmlsec signs with it, made once: making it copies the certificate twice,
    /// and OpenSSL decodes its public key again at each copy.
    xmlSecKey* xmlsec = nullptr;
    impl() = default;
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;
    ~impl() {
        if (xmlsec) xmlSecKeyDestroy(xmlsec);
        EVP_PKEY_free(chave);
        X509_free(cert);
    }
};

namespace {

// The message of the last failure xmlsec reported on this thread, for the error it becomes.
// NOTE: held through da_thread, not a thread_local of its own, which MinGW-w64 can destroy
// after the thread's storage for it is gone.
struct falha_xmlsec {
    std::string mensagem;
};
std::string& ultima_falha() {
    return da_thread::objeto<falha_xmlsec>().mensagem;
}

extern "C" void guardar_falha(const char* arquivo, int, const char* funcao, const char* objeto,
                              const char* assunto, int, const char* mensagem) {
    (void)arquivo;
    std::string m;
    for (const char* parte : {funcao, objeto, assunto, mensagem})
        if (parte && *parte) m += (m.empty() ? "" : ": ") + std::string(parte);
    ultima_falha() = texto::seguro(m, 300);
}

std::string motivo_openssl() {
    const unsigned long e = ERR_peek_last_error();
    char buf[256] = {};
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return e ? std::string(buf) : "formato não reconhecido";
}

std::string nome_seguro(const std::string& caminho) {
    return texto::seguro(texto::nome_arquivo(caminho));
}

// The whole file, refused when it is not a regular file or is too large for a certificate.
std::string ler_arquivo(const std::string& caminho) {
    const arquivos::arquivo f =
        arquivos::abrir_leitura(caminho, "Não foi possível ler o certificado");
    std::string r;
    char buf[8192];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        r.append(buf, n);
        if (r.size() > MAXIMO_ARQUIVO)
            throw erro("O arquivo '" + nome_seguro(caminho) +
                       "' é grande demais para um certificado A1 (.pfx ou .p12).");
    }
    return r;
}

std::string data_br(const ASN1_TIME* t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
    const auto dois = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return dois(tm.tm_mday) + "/" + dois(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_year + 1900);
}

struct solta_p12 {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct solta_bio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct solta_pilha {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct solta_chave_xmlsec {
    void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};
struct solta_contexto {
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};

// The key xmlsec signs with: the private key and, as its X509 data, the holder's certificate
// alone. NOTE: the certificates of the chain must stay out: xmlsec writes into KeyInfo every
// certificate the key data holds, and the schema takes exactly one.
std::unique_ptr<xmlSecKey, solta_chave_xmlsec> chave_xmlsec(const certificado::impl& c) {
    std::unique_ptr<xmlSecKey, solta_chave_xmlsec> k(xmlSecKeyCreate());
    if (!k) throw std::bad_alloc();
    EVP_PKEY_up_ref(c.chave);
    xmlSecKeyDataPtr valor = xmlSecOpenSSLEvpKeyAdopt(c.chave);
    if (!valor) {
        EVP_PKEY_free(c.chave);
        throw erro("A chave do certificado não pôde ser usada para assinar: " + ultima_falha());
    }
    if (xmlSecKeySetValue(k.get(), valor) < 0) {
        xmlSecKeyDataDestroy(valor);
        throw erro("A chave do certificado não pôde ser usada para assinar: " + ultima_falha());
    }
    xmlSecKeyDataPtr x509 = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
    if (!x509) throw std::bad_alloc();
    X509* para_chave = X509_dup(c.cert);
    X509* para_lista = X509_dup(c.cert);
    if (!para_chave || !para_lista || xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, para_chave) < 0 ||
        xmlSecOpenSSLKeyDataX509AdoptCert(x509, para_lista) < 0 ||
        xmlSecKeyAdoptData(k.get(), x509) < 0) {
        xmlSecKeyDataDestroy(x509);
        throw erro("O certificado não pôde ser posto na assinatura: " + ultima_falha());
    }
    return k;
}

// The document with the signature template appended to its root, and the id registered as
// an ID so that the reference "#ID…" finds the element.
struct documento_com_modelo {
    xml::documento doc;
    xmlNode* assinatura = nullptr;
};

documento_com_modelo com_modelo(std::string_view bytes, const std::string& elemento,
                                const std::string& atributo_id) {
    documento_com_modelo r{xml::ler(bytes), nullptr};
    xmlNode* raiz = xmlDocGetRootElement(r.doc.get());
    xmlNode* evt = xml::procurar(raiz, elemento.c_str());
    xmlAttr* atributo = evt ? xmlHasProp(evt, xml::x(atributo_id)) : nullptr;
    if (!atributo) throw std::logic_error("evento sem o elemento ou o id a assinar");
    xmlChar* id = xmlNodeListGetString(r.doc.get(), atributo->children, 1);
    const std::string referencia = "#" + std::string(reinterpret_cast<const char*>(id));
    xmlAddID(nullptr, r.doc.get(), id, atributo);
    xmlFree(id);

    xmlNode* s = xmlSecTmplSignatureCreate(r.doc.get(), xmlSecTransformInclC14NId,
                                           xmlSecTransformRsaSha256Id, nullptr);
    if (!s) throw std::bad_alloc();
    xmlAddChild(raiz, s);
    xmlNode* ref = xmlSecTmplSignatureAddReference(s, xmlSecTransformSha256Id, nullptr,
                                                   xml::x(referencia), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw std::bad_alloc();
    xmlNode* info = xmlSecTmplSignatureEnsureKeyInfo(s, nullptr);
    xmlNode* x509 = info ? xmlSecTmplKeyInfoAddX509Data(info) : nullptr;
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509)) throw std::bad_alloc();
    r.assinatura = s;
    return r;
}

// OpenSSL's providers loaded for the life of the process.
struct provedores {
    OSSL_PROVIDER* padrao;
    OSSL_PROVIDER* legado;
    ~provedores() {
        if (legado) OSSL_PROVIDER_unload(legado);
        if (padrao) OSSL_PROVIDER_unload(padrao);
    }
};

}  // namespace

void iniciar() {
    static std::once_flag uma_vez;
    static bool pronto = false;
    std::call_once(uma_vez, [] {
        xml::iniciar();
        xmlSecErrorsSetCallback(guardar_falha);
        pronto = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 &&
                 xmlSecCryptoAppInit(nullptr) >= 0 && xmlSecCryptoInit() >= 0;
        // NOTE: the providers are let go when the process ends, before OpenSSL's own cleanup
        // (registered earlier, by xmlsec's start, so it runs later); left loaded, they were
        // memory that nothing released.
        static const provedores carregados{OSSL_PROVIDER_load(nullptr, "default"),
                                           OSSL_PROVIDER_load(nullptr, "legacy")};
        ERR_clear_error();
    });
    if (!pronto)
        throw erro("A biblioteca de assinatura XML (xmlsec1 com OpenSSL) não pôde ser iniciada.");
}

certificado::certificado(std::unique_ptr<impl> m) : m(std::move(m)) {}
certificado::~certificado() = default;
certificado::certificado(certificado&&) noexcept = default;
certificado& certificado::operator=(certificado&&) noexcept = default;

std::string certificado::titular() const {
    X509_NAME* nome = X509_get_subject_name(m->cert);
    const int i = nome ? X509_NAME_get_index_by_NID(nome, NID_commonName, -1) : -1;
    if (i < 0) return "?";
    unsigned char* utf8 = nullptr;
    const int n =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i)));
    if (n < 0) return "?";
    std::string r(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return texto::seguro(r);
}

std::string certificado::validade() const {
    return data_br(X509_get0_notAfter(m->cert));
}

certificado carregar(const std::string& caminho, const senha::segredo& s) {
    iniciar();
    const std::string nome = nome_seguro(caminho);
    const std::string bytes = ler_arquivo(caminho);
    std::unique_ptr<BIO, solta_bio> bio(
        BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) throw std::bad_alloc();
    std::unique_ptr<PKCS12, solta_p12> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) {
        ERR_clear_error();
        throw erro("O arquivo '" + nome +
                   "' não é um certificado A1 (um arquivo PKCS#12, .pfx ou .p12).");
    }
    // The integrity code tells a wrong password apart from a damaged or unsupported file.
    if (PKCS12_mac_present(p12.get()) &&
        !PKCS12_verify_mac(p12.get(), s.dados(), static_cast<int>(s.tamanho()))) {
        ERR_clear_error();
        throw erro("Senha incorreta para o certificado '" + nome + "'.");
    }
    auto c = std::make_unique<certificado::impl>();
    STACK_OF(X509)* cadeia = nullptr;
    const int ok = PKCS12_parse(p12.get(), s.dados(), &c->chave, &c->cert, &cadeia);
    const std::unique_ptr<STACK_OF(X509), solta_pilha> solta_cadeia(cadeia);
    if (!ok)
        throw erro("O certificado '" + nome + "' não pôde ser aberto: " + motivo_openssl() + ".");
    if (!c->chave || !c->cert)
        throw erro("O arquivo '" + nome + "' não traz a chave privada com o seu certificado.");
    if (EVP_PKEY_get_base_id(c->chave) != EVP_PKEY_RSA)
        throw erro("A chave do certificado '" + nome +
                   "' não é RSA; a EFD-Reinf pede assinatura RSA com SHA-256.");
    if (X509_check_private_key(c->cert, c->chave) != 1) {
        ERR_clear_error();
        throw erro("A chave privada do arquivo '" + nome + "' não é a do seu certificado.");
    }
    // An event signed with a certificate out of its validity is refused on transmission.
    if (X509_cmp_current_time(X509_get0_notAfter(c->cert)) < 0)
        throw erro("O certificado '" + nome + "' venceu em " +
                   data_br(X509_get0_notAfter(c->cert)) + ".");
    if (X509_cmp_current_time(X509_get0_notBefore(c->cert)) > 0)
        throw erro("O certificado '" + nome + "' só vale a partir de " +
                   data_br(X509_get0_notBefore(c->cert)) + ".");
    c->xmlsec = chave_xmlsec(*c).release();
    return certificado(std::move(c));
}

std::string assinar(std::string_view bytes, const std::string& elemento,
                    const std::string& atributo_id, const certificado& c) {
    iniciar();
    documento_com_modelo d = com_modelo(bytes, elemento, atributo_id);
    std::unique_ptr<xmlSecDSigCtx, solta_contexto> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) throw std::bad_alloc();
    // NOTE: the certificate's key is lent to the context, which would destroy it with itself;
    // signing only reads it (the signature's transform takes a reference of its own).
    ctx->signKey = c.interno().xmlsec;
    ultima_falha().clear();
    const bool assinado = xmlSecDSigCtxSign(ctx.get(), d.assinatura) >= 0;
    ctx->signKey = nullptr;
    if (!assinado) throw erro("Não foi possível assinar o evento: " + ultima_falha() + ".");
    // NOTE: written without indentation, byte for byte as signed.
    return xml::escrever(d.doc.get(), false);
}

std::string com_assinatura_vazia(std::string_view bytes, const std::string& id) {
    // The template's bytes around the reference's id, made once by xmlsec.
    static const std::pair<std::string, std::string> modelo = [] {
        iniciar();
        const std::string marca = "ID-DO-EVENTO";
        documento_com_modelo d = com_modelo("<r><e i=\"" + marca + "\"/></r>", "e", "i");
        xmlBufferPtr b = xmlBufferCreate();
        if (!b) throw std::bad_alloc();
        xmlNodeDump(b, d.doc.get(), d.assinatura, 0, 0);
        const std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)),
                            static_cast<std::size_t>(xmlBufferLength(b)));
        xmlBufferFree(b);
        const auto i = s.find("#" + marca);
        if (i == std::string::npos) throw std::logic_error("modelo de assinatura sem referência");
        return std::pair{s.substr(0, i + 1), s.substr(i + 1 + marca.size())};
    }();
    const auto fim = bytes.rfind("</");
    if (fim == std::string_view::npos) throw std::logic_error("evento sem elemento raiz");
    std::string r;
    r.reserve(bytes.size() + modelo.first.size() + id.size() + modelo.second.size());
    r.append(bytes.substr(0, fim));
    r.append(modelo.first).append(id).append(modelo.second);
    r.append(bytes.substr(fim));
    return r;
}

}  // namespace velmora::assinatura
