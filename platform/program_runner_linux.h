// Running another program in the middle of a call (the sysop's shell, a function-key
// macro, a command embedded in a display file): started directly, never through a shell,
// because the kit substitutes the caller's own data into the parameter text.
//
// The program's standard input, output and error are the sysop's terminal when the node
// has one (a fresh open of it, in the terminal's normal mode), and /dev/null on a headless
// node: whatever the door's own descriptors are (on some hosts the caller's line), the
// program's output never lands on the caller's line by accident and it never waits for
// keys nobody can type. Every other descriptor the door inherited from the host (an fd:
// line among them) is inherited as it is; the door's own are closed on exec.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zuro {

// view (may be null) is the sysop's terminal view, handed back in its normal mode while
// the program runs and taken again afterwards; terminalFd is that terminal (-1 for a
// headless node).
std::unique_ptr<ProgramRunner> MakeLinuxProgramRunner(ScreenView* view, int terminalFd = -1);

}  // namespace zuro
