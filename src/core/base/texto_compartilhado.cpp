#include "base/texto_compartilhado.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace velmora {

texto_compartilhado::texto_compartilhado(std::string_view t) {
    if (t.empty()) return;
    // Its size is held in 32 bits: a text of 4 GiB or more is more than can be kept.
    if (t.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    void* memoria = ::operator new(sizeof(bloco) + t.size() + 1);
    auto* b = new (memoria) bloco{{1}, static_cast<std::uint32_t>(t.size())};
    char* destino = reinterpret_cast<char*>(b + 1);
    std::memcpy(destino, t.data(), t.size());
    destino[t.size()] = '\0';
    m_bloco = b;
}

void texto_compartilhado::soltar() noexcept {
    // NOTE: the last copy may be dropped on another thread than the one that made the
    // text (the two halves of a report are read on two threads): the release/acquire pair
    // makes every write to the text visible before it is freed.
    if (m_bloco && m_bloco->copias.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_bloco->~bloco();
        ::operator delete(m_bloco);
    }
    m_bloco = nullptr;
}

}  // namespace velmora
