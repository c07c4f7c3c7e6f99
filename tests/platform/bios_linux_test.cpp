#include "platform/bios_linux.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <vector>

namespace zuro {
namespace {

struct TickCase {
  uint32_t seconds;
  uint32_t microseconds;
  uint32_t ticks;
};

TEST(BiosTicks, CountFromMidnightAtThePcTimerRate) {
  const TickCase cases[] = {
      {0, 0, 0},
      {0, 54925, 0},  // the first tick lasts 65536/1193180 s = 54925.4 us
      {0, 54926, 1},
      {1, 0, 18},     // 18.2 a second
      {60, 0, 1092},  // the kit's minute
      {3600, 0, 65543},
      {43200, 0, 786520},
      {86399, 999999, 0x1800B0},  // a full day's count just before midnight
      {86400, 0, 0x1800B0},       // a leap second stays in the old day
      {90000, 0, 0x1800B0},
  };
  for (const TickCase& c : cases)
    EXPECT_EQ(TicksSinceMidnight(c.seconds, c.microseconds), c.ticks)
        << c.seconds << "s " << c.microseconds << "us";
}

TEST(BiosTicks, RiseByOneAtEachTickStartAndNeverFallWithinTheDay) {
  uint32_t previous = 0;
  for (uint64_t us = 0; us < kMicrosecondsPerDay; us += 7777777) {
    uint32_t t = TicksSinceMidnight(static_cast<uint32_t>(us / 1000000),
                                    static_cast<uint32_t>(us % 1000000));
    EXPECT_GE(t, previous);
    previous = t;
  }
  for (uint32_t tick : {1u, 2u, 17u, 18u, 1092u, 786520u, 1573039u, 0x1800B0u}) {
    uint64_t start = TickStartMicroseconds(tick);
    EXPECT_EQ(TicksSinceMidnight(static_cast<uint32_t>(start / 1000000),
                                 static_cast<uint32_t>(start % 1000000)),
              tick);
    uint64_t before = start - 1;
    EXPECT_EQ(TicksSinceMidnight(static_cast<uint32_t>(before / 1000000),
                                 static_cast<uint32_t>(before % 1000000)),
              tick - 1);
  }
}

TEST(BiosTicks, TimeToTheNextTickEndsAtATickStartOrAtMidnight) {
  EXPECT_EQ(MicrosecondsToNextTick(0), 54926u);
  EXPECT_EQ(MicrosecondsToNextTick(54925), 1u);
  EXPECT_EQ(MicrosecondsToNextTick(54926), TickStartMicroseconds(2) - 54926);
  // The day's last tick is cut short: the count starts again at midnight.
  EXPECT_EQ(MicrosecondsToNextTick(kMicrosecondsPerDay - 5), 5u);
  for (uint64_t us :
       {uint64_t{1}, uint64_t{30000}, uint64_t{123456789}, kMicrosecondsPerDay - 54000}) {
    uint64_t wait = MicrosecondsToNextTick(us);
    EXPECT_GE(wait, 1u);
    EXPECT_LE(wait, 54926u);
    uint64_t then = us + wait;
    if (then < kMicrosecondsPerDay) {
      EXPECT_EQ(TicksSinceMidnight(static_cast<uint32_t>(then / 1000000),
                                   static_cast<uint32_t>(then % 1000000)),
                TicksSinceMidnight(static_cast<uint32_t>(us / 1000000),
                                   static_cast<uint32_t>(us % 1000000)) +
                    1);
    }
  }
}

TEST(BiosTicks, TimeToTicksAheadEndsAtThatTickStartOrAtMidnight) {
  EXPECT_EQ(MicrosecondsToTicksAhead(0, 1), MicrosecondsToNextTick(0));
  EXPECT_EQ(MicrosecondsToTicksAhead(0, 0), MicrosecondsToNextTick(0));  // at least the next
  EXPECT_EQ(MicrosecondsToTicksAhead(100, 18), TickStartMicroseconds(18) - 100);
  EXPECT_EQ(MicrosecondsToTicksAhead(100, 1092), TickStartMicroseconds(1092) - 100);
  // A sleep over midnight ends there; the count starts again.
  EXPECT_EQ(MicrosecondsToTicksAhead(kMicrosecondsPerDay - 200000, 1092), 200000u);
  EXPECT_EQ(MicrosecondsToTicksAhead(kMicrosecondsPerDay - 5, UINT32_MAX), 5u);
}

// A node's clocks as a test drives them: the wall clock and the monotonic clock move
// together, and reading the time zone (a file) or converting to local time can take the
// door's time slice away for a while.
struct SlowClocks {
  uint64_t realUs = 1700000000ull * 1000000ull + 123456;  // a wall clock, in microseconds
  uint64_t monoUs = 5000000;
  uint64_t zoneCostUs = 0, localCostUs = 0;
  std::vector<char> calls;
  void Pass(uint64_t us) {
    realUs += us;
    monoUs += us;
  }
  AnchorClocks Make() {
    AnchorClocks c;
    c.loadZone = [this] {
      calls.push_back('z');
      Pass(zoneCostUs);
    };
    c.realtime = [this] {
      calls.push_back('r');
      return timespec{static_cast<time_t>(realUs / 1000000),
                      static_cast<long>(realUs % 1000000) * 1000};
    };
    c.monotonic = [this] {
      calls.push_back('m');
      return timespec{static_cast<time_t>(monoUs / 1000000),
                      static_cast<long>(monoUs % 1000000) * 1000};
    };
    c.localTime = [this](time_t t, tm& local) {
      calls.push_back('l');
      gmtime_r(&t, &local);  // the test's zone is UTC
      Pass(localCostUs);
    };
    return c;
  }
};

TEST(LinuxBiosTest, TheTickGridIsAnchoredWhereBothClocksWereReadTogether) {
  // However long the zone takes to load or the conversion to run (the door descheduled
  // in between), the counter agrees with the wall clock from its first tick.
  for (uint64_t costUs : {uint64_t{0}, uint64_t{30000}, uint64_t{49000}}) {
    SCOPED_TRACE(costUs);
    SlowClocks clocks;
    clocks.zoneCostUs = costUs;
    clocks.localCostUs = costUs;
    TickAnchor anchor = ReadTickAnchor(clocks.Make());
    EXPECT_EQ(clocks.calls, (std::vector<char>{'z', 'r', 'm', 'l'}));
    // At any later moment the anchored day time is exactly the wall clock's.
    clocks.Pass(1234567);
    uint64_t wallDayUs = clocks.realUs % kMicrosecondsPerDay;
    uint64_t anchoredUs =
        (anchor.dayMicroseconds + (clocks.monoUs - anchor.monotonicMicroseconds)) %
        kMicrosecondsPerDay;
    EXPECT_EQ(anchoredUs, wallDayUs);
  }
}

TEST(LinuxBiosTest, ReadsTheLocalTimeOfDayInColourTextMode) {
  LinuxBios bios;
  EXPECT_EQ(bios.VideoMode(), 3);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  tm local{};
  localtime_r(&now, &local);
  uint32_t expected = TicksSinceMidnight(
      static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec),
      static_cast<uint32_t>(ts.tv_nsec / 1000));
  uint32_t got = bios.TickCount();
  EXPECT_LE(got, kTicksPerDay);
  // The same moment of the day, give or take the two readings (and a midnight between).
  uint32_t apart = got >= expected ? got - expected : expected - got;
  if (apart > kTicksPerDay / 2) apart = kTicksPerDay - apart;
  EXPECT_LE(apart, 91u);
  uint32_t later = bios.TickCount();
  EXPECT_TRUE(later >= got || got - later > kTicksPerDay / 2);
}

}  // namespace
}  // namespace zuro
