// Handing the machine to another program in the middle of a call: the sysop's shell, a
// function-key macro, a command embedded in a display file.
#pragma once

#include <string>

namespace zuro {

// Runs the command text (program path, then its parameter text) with the caller's data put
// in for its star codes; returns when the program has ended.
void RunProgram(const std::string& command);

// The Alt-J handler: tells the caller the sysop has left, runs the command interpreter on
// the sysop's console, and brings the screen back as it was.
void SysopShell();

}  // namespace zuro
