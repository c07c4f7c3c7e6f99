// The date and time of day from the local clock, and the console library's plain delay.
#pragma once

#include <time.h>

#include <cstdint>

#include "platform/platform.h"

namespace zuro {

// The monotonic clock in microseconds, for waits and intervals: never set back.
uint64_t MonotonicMicroseconds();

// The DOS forms of a broken-down local time (a leap second reads as :59).
DosDate DosDateOf(const tm& local);
DosTime DosTimeOf(const tm& local, long nanoseconds);

class LinuxClock : public Clock {
 public:
  DosDate Today() override;
  DosTime Now() override;
  // Sleeps the whole time even when other signals interrupt it, but gives up at once when
  // the host has asked the door to end (the poll that follows sees why).
  void Delay(uint16_t ms) override;
};

}  // namespace zuro
