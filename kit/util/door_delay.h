// Waiting without blocking the kit: DoorDelay keeps polling (carrier, the caller's time,
// the sysop's keys) and gives the processor away between polls. Also the multitasker
// test and the choice of the text screen memory.
#pragma once

#include <cstdint>

namespace zuro {

struct MultitaskerState {
  bool DesqviewPresent = false;
  uint16_t DesqviewVersion = 0;
  uint16_t VideoSegment = 0xB800;
};

void DetectMultitasker();
void DoorDelay(uint16_t ms);
// Gives the processor away until the next tick (or a key, or the caller's line).
void ReleaseTimeSlice();
// The same for a door with nothing to do for a while: it sleeps until a key, the line,
// or the next poll that has work of its own, but no longer than `ticks` ticks.
void SleepUntilPollDue(uint32_t ticks);
// The ticks from one reading of the BIOS counter to a later one, across midnight too.
uint32_t TicksPassed(uint32_t from, uint32_t to);

}  // namespace zuro
