#include "platform/linux_platform.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void InstallLinuxPlatform() {}
void RestoreLinuxTerminal() {}

}  // namespace zuro
