#pragma once

// What the tests of the signature call besides its contract.

namespace velmora::assinatura {

/// Readies xmlsec1 and OpenSSL once for the process: xmlsec, then OpenSSL's default and legacy
/// providers (the legacy one opens the older PKCS#12 files, RC2 and triple DES, as many
/// certificate authorities and Windows still export them; where it is missing, the newer files
/// open all the same). Throws erro when xmlsec1 cannot start. Every function of the module
/// calls it; a test that uses OpenSSL itself calls it first.
void iniciar();

}  // namespace velmora::assinatura
