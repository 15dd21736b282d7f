#pragma once

// What every command does at its top: run the job, print a user-facing error's message
// on standard error and end with status 1.

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/erro.h"
#include "base/sistema.h"
#include "base/texto.h"
#include "base/versao.h"

namespace velmora::apps {

/// Made first in main: the console shows UTF-8, and argc/argv are replaced by the
/// arguments as UTF-8 text (on Windows argv comes in the local code page). The new argv
/// lives as long as this object.
class entrada_utf8 {
public:
    entrada_utf8(int& argc, char**& argv) : m_textos(sistema::argumentos(argc, argv)) {
        sistema::preparar_console();
        for (auto& t : m_textos) m_ponteiros.push_back(t.data());
        m_ponteiros.push_back(nullptr);
        argc = static_cast<int>(m_textos.size());
        argv = m_ponteiros.data();
    }
    entrada_utf8(const entrada_utf8&) = delete;
    entrada_utf8& operator=(const entrada_utf8&) = delete;

private:
    std::vector<std::string> m_textos;
    std::vector<char*> m_ponteiros;
};

/// "--version": the version and where the licences are, on standard output.
inline int mostrar_versao() {
    std::fputs(velmora::texto_versao().c_str(), stdout);
    return 0;
}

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
