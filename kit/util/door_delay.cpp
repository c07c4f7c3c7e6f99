#include "kit/util/door_delay.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void DetectMultitasker() {}
void DoorDelay(uint16_t) {}
void ReleaseTimeSlice() {}

}  // namespace zuro
