#include "base/texto_compartilhado.h"

#include <cstring>
#include <new>

namespace velmora {

texto_compartilhado::texto_compartilhado(std::string_view t) {
    if (t.empty()) return;
    void* memoria = ::operator new(sizeof(bloco) + t.size() + 1);
    auto* b = new (memoria) bloco{{1}, t.size()};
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
