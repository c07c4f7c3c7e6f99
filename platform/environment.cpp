#include "platform/environment.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
std::string GetEnv(std::string_view) { return {}; }

}  // namespace zuro
