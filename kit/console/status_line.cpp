#include "kit/console/status_line.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
uint8_t StatusPage() { return {}; }
uint8_t StatusColour() { return {}; }
uint8_t ChatFlagColour() { return {}; }
void ShowStatusLine(uint8_t) {}
uint8_t ComputeAge() { return {}; }

}  // namespace zuro
