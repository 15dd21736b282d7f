#pragma once

// Signing the events: the body's A1 certificate (a PKCS#12 file, .pfx or .p12, with its
// password) read through OpenSSL, and an enveloped XML signature made with xmlsec1 (RSA with
// SHA-256, inclusive canonicalisation, the reference to the event's id, the certificate in
// KeyInfo), as the schema of the event requires.

#include <memory>
#include <string>
#include <string_view>

#include "reinf/senha.h"

namespace velmora::assinatura {

/// The largest certificate file read.
inline constexpr std::size_t MAXIMO_ARQUIVO = 1 << 20;

/// A certificate with its private key, ready to sign (one signature at a time). Holds no
/// password.
class certificado {
public:
    struct impl;
    explicit certificado(std::unique_ptr<impl> m);
    ~certificado();
    certificado(certificado&&) noexcept;
    certificado& operator=(certificado&&) noexcept;

    /// The holder's name (the certificate's common name), for the log.
    std::string titular() const;
    /// The last day it is valid, "DD/MM/AAAA".
    std::string validade() const;
    const impl& interno() const { return *m; }

private:
    std::unique_ptr<impl> m;
};

/// The certificate of the PKCS#12 file at `caminho`, opened with `s`. Throws erro, naming the
/// file and never the password: "Senha incorreta…" when the password does not open it, and
/// when it cannot be read, holds no RSA key with its certificate, or is not valid today.
certificado carregar(const std::string& caminho, const senha::segredo& s);

/// The event `xml` (a document whose root holds the element `elemento` with the attribute
/// `atributo_id`) with its enveloped signature appended to the root. Throws erro when it
/// cannot be signed.
std::string assinar(std::string_view xml, const std::string& elemento,
                    const std::string& atributo_id, const certificado& c);

/// The event `xml` (a document of this program's, its root's closing tag last) with a
/// signature of the shape assinar appends, left empty (no digest, no value, no certificate)
/// and referring to `id`, just before the root's closing tag: what the schema sees of a signed
/// event, for validating one that is written unsigned. The signature is xmlsec's template,
/// made once; the document is not read.
std::string com_assinatura_vazia(std::string_view xml, const std::string& id);

}  // namespace velmora::assinatura
