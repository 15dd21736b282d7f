#pragma once

// What every command does at its top: run the job, print a user-facing error's message
// on standard error and end with status 1.

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "base/erro.h"
#include "base/texto.h"

namespace velmora::apps {

template <class F>
int executar(F&& tarefa) {
    try {
        return tarefa();
    } catch (const velmora::erro& e) {
        std::fputs(velmora::texto::seguro(e.what(), 600).c_str(), stderr);
        std::fputc('\n', stderr);
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("Memória insuficiente.\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fputs(("Erro interno: " + velmora::texto::seguro(e.what(), 600)).c_str(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}

}  // namespace velmora::apps
