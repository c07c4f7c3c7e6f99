/*
 * Reads the system clocks and converts local time to the DOS date and time records. LinuxClock
 * takes a fresh reading through LocalNow on each call, and DosDateOf and DosTimeOf force the
 * fields into range. Delay sleeps in a loop that a stop signal can end early.
 */
#include "platform/clock_linux.h"

#include <errno.h>

#include "platform/every_step.h"
#include "platform/program_end.h"

namespace zuro {

namespace {

// The nanoseconds come from the same reading as the seconds, so the hundredths belong to the
// second returned.
tm LocalNow(long& nanoseconds) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  nanoseconds = ts.tv_nsec;
  time_t seconds = ts.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return local;
}

uint8_t Byte(int value, int low, int high) {
  return static_cast<uint8_t>(value < low ? low : value > high ? high : value);
}

}  // namespace

ZURO_EVERY_STEP uint64_t MonotonicMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ull +
         static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

DosDate DosDateOf(const tm& local) {
  DosDate d;
  int year = local.tm_year + 1900;
  // A DOS date counts its years from 1980 in seven bits, which ends at 2107.
  d.year = static_cast<uint16_t>(year < 1980 ? 1980 : year > 2107 ? 2107 : year);
  d.month = Byte(local.tm_mon + 1, 1, 12);
  d.day = Byte(local.tm_mday, 1, 31);
  d.dayOfWeek = Byte(local.tm_wday, 0, 6);
  return d;
}

DosTime DosTimeOf(const tm& local, long nanoseconds) {
  DosTime t;
  t.hour = Byte(local.tm_hour, 0, 23);
  t.minute = Byte(local.tm_min, 0, 59);
  t.second = Byte(local.tm_sec, 0, 59);
  t.hundredths = Byte(static_cast<int>(nanoseconds / 10000000L), 0, 99);
  return t;
}

DosDate LinuxClock::Today() {
  long ns = 0;
  return DosDateOf(LocalNow(ns));
}

DosTime LinuxClock::Now() {
  long ns = 0;
  tm local = LocalNow(ns);
  return DosTimeOf(local, ns);
}

void LinuxClock::Delay(uint16_t ms) {
  // tv_nsec must stay below one second, hence the split: 1500 ms is 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (left.tv_sec > 0 || left.tv_nsec > 0) {
    if (PendingStopSignal()) return;
    timespec rest{};
    if (nanosleep(&left, &rest) == 0) return;
    if (errno != EINTR) return;
    // Only the unslept rest is waited for; starting again with the full time would lengthen the
    // delay at each signal.
    left = rest;
  }
}

}  // namespace zuro
