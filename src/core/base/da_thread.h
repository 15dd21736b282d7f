#pragma once

// One object per thread, made on first use and destroyed when the thread ends.
//
// NOTE: with MinGW-w64's posix threads, a thread_local object's destructor can run after the
// thread's storage for it was released (emulated TLS and the C++ destructor list are torn
// down by two thread keys in no fixed order): destroying it then reads freed memory, and
// calls through it crashed the program. On Windows the object therefore hangs off a thread
// key of its own, whose destructor is handed the object itself.

namespace velmora::da_thread {

#ifdef _WIN32
namespace detalhe {
/// A new thread key whose destructor calls `apagar` with a thread's value when it ends.
unsigned long nova_chave(void (*apagar)(void*));
/// The calling thread's value for `chave`, null when it has none.
void* valor(unsigned long chave);
/// Sets the calling thread's value for `chave`.
void definir(unsigned long chave, void* v);
}  // namespace detalhe
#endif

/// The calling thread's T, value-initialised on this thread's first call.
template <class T>
T& objeto() {
#ifdef _WIN32
    static const unsigned long chave =
        detalhe::nova_chave([](void* p) { delete static_cast<T*>(p); });
    void* p = detalhe::valor(chave);
    if (!p) {
        p = new T();
        detalhe::definir(chave, p);
    }
    return *static_cast<T*>(p);
#else
    thread_local T local{};
    return local;
#endif
}

}  // namespace velmora::da_thread
