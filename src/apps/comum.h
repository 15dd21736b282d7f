#pragma once

// What every command does at its top: run the job, print a user-facing error's message
// on standard error and end with status 1.

#include <cstdio>
#include <exception>
#include <string>

#include "base/erro.h"

namespace velmora::apps {

template <class F>
int executar(F&& tarefa) {
    try {
        return tarefa();
    } catch (const velmora::erro& e) {
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fputs(("Erro interno: " + std::string(e.what())).c_str(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}

}  // namespace velmora::apps
