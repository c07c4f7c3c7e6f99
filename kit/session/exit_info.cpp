#include "kit/session/exit_info.h"

#include "kit/kit.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
ExitInfoRecord& ExitInfo() { return K().exitInfo.ExitInfo; }
void DetectHost() {}
void ReadExitInfo() {}
void WriteExitInfo() {}
void ReadDropFiles() {}
void UpdateUserOn() {}

}  // namespace zuro
