#include "platform/fossil_linux.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
std::unique_ptr<FossilDriver> MakeLinuxFossilDriver() { return {}; }
bool FossilUsesStdio() { return {}; }

}  // namespace zuro
