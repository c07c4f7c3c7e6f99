#include "platform/bios_linux.h"

#include <time.h>

#include "platform/clock_linux.h"
#include "platform/every_step.h"

namespace zuro {

namespace {

constexpr uint64_t kTimerHz = 1193180;
constexpr uint64_t kTimerDivisor = 65536;

uint64_t Microseconds(const timespec& ts) {
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ull +
         static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

timespec ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ts;
}

uint64_t TicksAt(uint64_t dayMicroseconds) {
  // 86400e6 * 1193180 is about 1.03e17: no overflow in 64 bits.
  return dayMicroseconds * kTimerHz / (kTimerDivisor * 1000000ull);
}

}  // namespace

uint32_t TicksSinceMidnight(uint32_t secondsSinceMidnight, uint32_t microseconds) {
  uint64_t us = static_cast<uint64_t>(secondsSinceMidnight) * 1000000ull + microseconds;
  if (us >= kMicrosecondsPerDay) us = kMicrosecondsPerDay - 1;
  return static_cast<uint32_t>(TicksAt(us));
}

uint64_t TickStartMicroseconds(uint32_t tick) {
  // The smallest us with us * Hz >= tick * divisor * 1e6.
  uint64_t scaled = static_cast<uint64_t>(tick) * kTimerDivisor * 1000000ull;
  return (scaled + kTimerHz - 1) / kTimerHz;
}

uint64_t MicrosecondsToNextTick(uint64_t microsecondsSinceMidnight) {
  return MicrosecondsToTicksAhead(microsecondsSinceMidnight, 1);
}

ZURO_EVERY_STEP uint64_t MicrosecondsToTicksAhead(uint64_t microsecondsSinceMidnight,
                                                  uint32_t ticks) {
  uint64_t now = microsecondsSinceMidnight % kMicrosecondsPerDay;
  uint64_t target = TicksAt(now) + (ticks == 0 ? 1 : ticks);
  if (target > kTicksPerDay + 1ull) target = kTicksPerDay + 1ull;  // past midnight either way
  uint64_t next = TickStartMicroseconds(static_cast<uint32_t>(target));
  // The day's last tick is cut short by midnight, where the count starts again.
  if (next > kMicrosecondsPerDay) next = kMicrosecondsPerDay;
  return next > now ? next - now : 1;
}

AnchorClocks SystemAnchorClocks() {
  AnchorClocks c;
  c.loadZone = [] { tzset(); };
  c.realtime = [] { return ReadClock(CLOCK_REALTIME); };
  c.monotonic = [] { return ReadClock(CLOCK_MONOTONIC); };
  c.localTime = [](time_t t, tm& local) { localtime_r(&t, &local); };
  return c;
}

TickAnchor ReadTickAnchor(const AnchorClocks& clocks) {
  clocks.loadZone();
  const timespec real = clocks.realtime();
  const timespec mono = clocks.monotonic();
  tm local{};
  clocks.localTime(real.tv_sec, local);
  uint64_t s = static_cast<uint64_t>(local.tm_hour) * 3600u +
               static_cast<uint64_t>(local.tm_min) * 60u + static_cast<uint64_t>(local.tm_sec);
  uint64_t us = s * 1000000ull + static_cast<uint64_t>(real.tv_nsec) / 1000ull;
  TickAnchor anchor;
  anchor.dayMicroseconds = us < kMicrosecondsPerDay ? us : kMicrosecondsPerDay - 1;
  anchor.monotonicMicroseconds = Microseconds(mono);
  return anchor;
}

// The wall clock is read once, when the node starts; from then on the counter runs on the
// monotonic clock. A clock set back by the time service or by the end of summer time would
// otherwise look to the kit like a midnight and charge the caller for the best part of a
// day; this way the counter only ever goes back to 0 at the midnight it is counting to.
LinuxBios::LinuxBios() : LinuxBios(ReadTickAnchor(SystemAnchorClocks())) {}

LinuxBios::LinuxBios(const TickAnchor& anchor)
    : anchorDayMicroseconds_(anchor.dayMicroseconds),
      anchorMonotonic_(anchor.monotonicMicroseconds) {}

ZURO_EVERY_STEP uint64_t LinuxBios::MicrosecondsSinceMidnight() {
  return (anchorDayMicroseconds_ + (MonotonicMicroseconds() - anchorMonotonic_)) %
         kMicrosecondsPerDay;
}

ZURO_EVERY_STEP uint32_t LinuxBios::TickCount() {
  return static_cast<uint32_t>(TicksAt(MicrosecondsSinceMidnight()));
}

}  // namespace zuro
