#pragma once

// The few facts about the running process that each system gives its own way: its id,
// whether another process lives, free disk space, the console.

#include <string>
#include <vector>

namespace velmora::sistema {

/// This process's id.
long id_do_processo();

/// Whether a process with id `pid` may be running: false only when the system says there is
/// none (an existing process of another user counts as running).
bool processo_existe(long pid);

/// Whether the disk holding the folder `pasta` (UTF-8; empty is the working folder) has no
/// room left for an ordinary user.
bool disco_cheio(const std::string& pasta);

/// Whether standard error is a terminal (where a progress bar can redraw its line).
bool erro_no_terminal();

/// Makes the console show UTF-8 text as such (on Windows its code page is set to UTF-8; on
/// Linux nothing is needed).
void preparar_console();

/// The program's arguments as UTF-8 text: on Windows read again from the system in UTF-16,
/// since argv is in the local code page there; elsewhere argv as it stands.
std::vector<std::string> argumentos(int argc, char** argv);

}  // namespace velmora::sistema
