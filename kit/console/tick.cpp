#include "kit/console/tick.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void CountTicks() {}
void DoorTick() {}
void DefaultMinuteHook(uint16_t) {}
void AdjustTime(int16_t) {}

}  // namespace zuro
