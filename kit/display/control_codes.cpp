#include "kit/display/control_codes.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
std::string InterpretCode(char) { return {}; }

}  // namespace zuro
