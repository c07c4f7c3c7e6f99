// Running another program in the middle of a call (the sysop's shell, a function-key
// macro, a command embedded in a display file): started directly, never through a shell,
// because the kit substitutes the caller's own data into the parameter text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zuro {

// view (may be null) is the sysop's terminal, handed back in its normal mode while the
// program runs and taken again afterwards.
std::unique_ptr<ProgramRunner> MakeLinuxProgramRunner(ScreenView* view);

// The parameter text as the program's arguments: split at blanks and tabs, runs of them
// counting as one, nothing else special.
std::vector<std::string> SplitParameters(std::string_view parameters);

}  // namespace zuro
