#include "kit/session/exit_info.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
ExitInfoRecord& ExitInfo() { static std::remove_reference_t<ExitInfoRecord&> v; return v; }
void DetectHost() {}
void ReadExitInfo() {}
void WriteExitInfo() {}
void ReadDropFiles() {}
void UpdateUserOn() {}

}  // namespace zuro
