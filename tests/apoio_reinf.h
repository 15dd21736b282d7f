#pragma once

// Test support for the EFD-Reinf: certificates made on the spot, result workbooks with
// payment dates, and the independent checks (the official schemas read from their files,
// xmlsec1's own command).

#include <string>
#include <vector>

#include "base/modelo.h"
#include "reinf/contribuinte.h"

namespace velmora::teste {

/// How the test certificate is made.
struct opcoes_certificado {
    std::string titular = "ORGAO DE TESTE:98765432000198";
    bool legado = false;      ///< the PKCS#12 encrypted with RC2 and triple DES, as older tools do
    bool com_cadeia = false;  ///< issued by a test authority that goes into the file too
    long dias_de_validade = 365;  ///< negative: expired that many days ago
};

/// Writes a PKCS#12 file at `caminho` with a new RSA key of 2048 bits and its certificate,
/// protected by `senha`; returns the certificate in PEM (the one that signs).
std::string gravar_certificado(const std::string& caminho, const std::string& senha,
                               const opcoes_certificado& o = {});

/// The paying body of the tests: a municipality's executive (103-1), CNPJ 98.765.432/0001-98.
contribuinte::orgao orgao_de_teste();

/// The day `ano`-`mes`-`dia` (a valid one), as a date cell holds it.
data_hora dia(int ano, unsigned mes, unsigned dia);

/// The directory of the official schemas, as committed.
std::string pasta_dos_esquemas();

/// What the R-4020 schema file finds wrong with `xml` (validated by libxml2 from the committed
/// file, not by the program's own copy); empty when valid.
std::vector<std::string> problemas_r4020(const std::string& xml);
/// The same for the batch envelope.
std::vector<std::string> problemas_lote(const std::string& xml);

/// xmlsec1's command verifying the signature of the event in the file `arquivo` (the id
/// attribute "id" of evtRetPJ) with `pem_confiavel` as the trusted certificate; its exit
/// status is 0 when the signature holds. `saida` gets what it printed.
int verificar_com_xmlsec1(const std::string& arquivo, const std::string& pem_confiavel,
                          std::string& saida);

/// Every file under `pasta`, recursively, with its content.
std::vector<std::pair<std::string, std::string>> arquivos_sob(const std::string& pasta);

}  // namespace velmora::teste
