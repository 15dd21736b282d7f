#pragma once

// The main of the window's test programs: Qt without a display, a settings store of the
// tests' own emptied before each test and removed at the end.

#include <functional>

namespace velmora::teste {

/// Runs every test with a QApplication, its settings in a file named after `programa` in the
/// temporary folder; `ao_fim` runs after the tests, before the settings file goes. Returns
/// what RUN_ALL_TESTS returns.
int executar_testes_da_janela(int argc, char** argv, const char* programa,
                              const std::function<void()>& ao_fim = {});

}  // namespace velmora::teste
