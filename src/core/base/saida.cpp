/*
 * Prints flushed lines to standard output unless a thread-local flag mutes them.
 */
#include "base/saida.h"

#include <cstdio>

namespace velmora::saida {

namespace {
thread_local bool silenciado = false;
}

void imprimir(std::string_view linha) {
    if (silenciado) return;
    std::fwrite(linha.data(), 1, linha.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Saving the old flag keeps an outer silence in force after nesting.
silencio::silencio() : m_anterior(silenciado) {
    silenciado = true;
}
silencio::~silencio() {
    silenciado = m_anterior;
}

}  // namespace velmora::saida
