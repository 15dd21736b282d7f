#pragma once

// Validation against the official schemas of the EFD-Reinf, built into the program: the event
// R-4020 (leiaute 2.1.2, with the XML-signature schema it imports) and the asynchronous batch.

#include <string>
#include <string_view>
#include <vector>

namespace velmora::esquemas_reinf {

enum class esquema {
    r4020,  ///< evt4020PagtoBeneficiarioPJ v2_01_02, whose Signature is required
    lote,   ///< envioLoteEventosAssincrono v1_00_00
};

/// Checks documents against one schema, one after the other, with one validation context:
/// each document is validated as it is parsed, and no tree is built. One per thread.
class validador {
public:
    explicit validador(esquema e);
    ~validador();
    validador(const validador&) = delete;
    validador& operator=(const validador&) = delete;

    /// What the schema finds wrong with the XML document `xml`, one message per problem (a
    /// document that cannot be read is one problem); empty when it is valid.
    std::vector<std::string> problemas(std::string_view xml);

private:
    void* m_contexto;
};

/// The same with a validador of its own.
std::vector<std::string> problemas(std::string_view xml, esquema e);

}  // namespace velmora::esquemas_reinf
