#pragma once

// The batch files of the EFD-Reinf (envioLoteEventosAssincrono): the events of one
// competência, at most 50 a batch, each inside an element "evento" that carries its id.

#include <cstddef>
#include <string>
#include <vector>

#include "reinf/contribuinte.h"

namespace velmora::lote {

/// The namespace of the batch envelope.
inline const std::string NAMESPACE =
    "http://www.reinf.esocial.gov.br/schemas/envioLoteEventosAssincrono/v1_00_00";
/// The most events a batch takes.
inline constexpr std::size_t MAXIMO_EVENTOS = 50;

/// One event as it goes into a batch: its id and its XML document, signed or not.
struct evento_xml {
    std::string id;
    std::string xml;
};

/// "lote-{n}.xml", n from 1.
std::string nome_arquivo(std::size_t n);

/// The batch of `eventos` (1 to MAXIMO_EVENTOS), indented around the events, each event's
/// document copied in as it stands, so that its signature still holds.
std::string xml(const contribuinte::orgao& o, const std::vector<evento_xml>& eventos);

/// The batches of `eventos` in order, MAXIMO_EVENTOS to a batch but the last.
std::vector<std::string> lotes(const contribuinte::orgao& o,
                               const std::vector<evento_xml>& eventos);

/// The batches `lotes` makes of `eventos` with each event's place holding `no_lugar` instead
/// (an empty element): what the envelope's schema looks at, since it takes any element as an
/// event and reads no further into it. For checking the envelope of events each checked
/// against its own schema already, without reading every event again.
std::vector<std::string> envelopes(const contribuinte::orgao& o,
                                   const std::vector<evento_xml>& eventos,
                                   const std::string& no_lugar);

}  // namespace velmora::lote
