// The BIOS timer and video byte on Linux. The tick counter runs at the PC timer's
// 1193180/65536 Hz and counts from local midnight, so the kit's midnight handling works
// as on a PC.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/platform.h"

namespace zuro {

inline constexpr uint32_t kTicksPerDay = 0x1800B0;  // what the PC counter reaches by midnight
inline constexpr uint64_t kMicrosecondsPerDay = 86400ull * 1000000ull;

// Ticks of the PC timer at this moment of the day. Seconds past the end of the day (a
// leap second) count as its last microsecond.
uint32_t TicksSinceMidnight(uint32_t secondsSinceMidnight, uint32_t microseconds);
// The first microsecond of the day at which the counter reads tick (tick <= kTicksPerDay).
uint64_t TickStartMicroseconds(uint32_t tick);
// Microseconds from this moment of the day until the counter next moves on (at least 1).
uint64_t MicrosecondsToNextTick(uint64_t microsecondsSinceMidnight);
// Microseconds until the counter has moved on `ticks` times (at least 1); never past
// midnight, where the count starts again.
uint64_t MicrosecondsToTicksAhead(uint64_t microsecondsSinceMidnight, uint32_t ticks);

// Where the node's counter starts: the local time of day and the monotonic clock at the
// same moment.
struct TickAnchor {
  uint64_t dayMicroseconds = 0;
  uint64_t monotonicMicroseconds = 0;
};

// The clocks behind the anchor (the system's, or a test's).
struct AnchorClocks {
  std::function<void()> loadZone;  // read the local time zone
  std::function<timespec()> realtime;
  std::function<timespec()> monotonic;
  std::function<void(time_t, tm&)> localTime;  // the zone already loaded
};
AnchorClocks SystemAnchorClocks();
// The time zone is loaded first and both clocks are read back to back, so that neither
// the zone file's reading nor a door descheduled in between shifts the node's tick grid.
TickAnchor ReadTickAnchor(const AnchorClocks& clocks);

class LinuxBios : public Bios {
 public:
  LinuxBios();
  explicit LinuxBios(const TickAnchor& anchor);
  uint32_t TickCount() override;
  uint8_t VideoMode() override { return 3; }  // colour text, always
  // Where the counter stands within the day, in microseconds.
  uint64_t MicrosecondsSinceMidnight();
  uint64_t MicrosecondsToTicksAhead(uint32_t ticks) {
    return zuro::MicrosecondsToTicksAhead(MicrosecondsSinceMidnight(), ticks);
  }

 private:
  uint64_t anchorDayMicroseconds_ = 0;  // local time of day when the node started
  uint64_t anchorMonotonic_ = 0;        // the monotonic clock at that moment
};

}  // namespace zuro
