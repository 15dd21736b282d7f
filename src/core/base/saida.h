#pragma once

// Progress lines on standard output. Written with fwrite, never through a locale-aware
// stream, and silenced per thread: the processing run prints its own log instead.

#include <string_view>

namespace velmora::saida {

/// Writes `linha` and a line feed to standard output (unless silenced on this thread).
void imprimir(std::string_view linha);

/// While an object of this type lives, imprimir writes nothing on the current thread.
class silencio {
public:
    silencio();
    ~silencio();
    silencio(const silencio&) = delete;
    silencio& operator=(const silencio&) = delete;

private:
    bool m_anterior;
};

}  // namespace velmora::saida
