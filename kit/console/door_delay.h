// Waiting without blocking the kit: DoorDelay keeps polling (carrier, the caller's time,
// the sysop's keys) and gives the processor away between polls. It sits with the poll
// it runs, above the link whose output it flushes before every sleep.
#pragma once

#include <cstdint>

namespace zuro {

void DoorDelay(uint16_t ms);
// Gives the processor away until the next tick (or a key, or the caller's line).
void ReleaseTimeSlice();

}  // namespace zuro
