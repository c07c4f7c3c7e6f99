#include "kit/display/display_file.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
uint8_t DisplayFile(std::string_view, std::string_view, bool) { return {}; }

}  // namespace zuro
