// The caller's time and the kit's clock. The kit charges the caller a minute for every
// 1092 BIOS ticks (18.2 a second) while it polls, and ends the door when the time is up
// or the carrier is gone; a door only has to keep the kit polling, which every write,
// key read and DoorDelay does.
#pragma once

#include <cstdint>

namespace zuro::kit {

inline constexpr uint16_t kTicksPerMinute = 1092;

// Minutes the caller has left.
uint16_t TimeLeft();
// Gives the caller minutes (positive) or takes them (negative).
void AdjustTime(int16_t minutes);
// Waits ms milliseconds without blocking the kit: it polls, and sleeps between polls.
void DoorDelay(uint16_t ms);
// For a door waiting on something of its own: sleeps until a key, the caller's line or
// the kit's next tick, then returns, so a loop around DoorPoll costs no processor.
void ReleaseTimeSlice();

}  // namespace zuro::kit
