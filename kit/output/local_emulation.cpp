#include "kit/output/local_emulation.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
std::string LocalAvatar(char) { return {}; }
void LocalAnsi(char) {}

}  // namespace zuro
