/*
 * Gives objeto() its Windows storage by way of POSIX thread keys; a key must come from nova_chave
 * before valor or definir uses it. On other systems nothing here is compiled.
 */
#include "base/da_thread.h"

#ifdef _WIN32
#include <pthread.h>

#include <stdexcept>

namespace velmora::da_thread::detalhe {

unsigned long nova_chave(void (*apagar)(void*)) {
    pthread_key_t chave{};
    if (pthread_key_create(&chave, apagar) != 0)
        throw std::runtime_error("sem chaves de thread disponíveis");
    return static_cast<unsigned long>(chave);
}

void* valor(unsigned long chave) {
    return pthread_getspecific(static_cast<pthread_key_t>(chave));
}

void definir(unsigned long chave, void* v) {
    pthread_setspecific(static_cast<pthread_key_t>(chave), v);
}

}  // namespace velmora::da_thread::detalhe
#endif
