#include "kit/console/external_programs.h"

namespace zuro {

// Not yet able to hand the machine over: a command asked for runs nothing.
void RunProgram(const std::string&) {}
void SysopShell() {}

}  // namespace zuro
