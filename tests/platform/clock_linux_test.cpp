/*
 * Checks how the Linux clock turns local time into DOS date and time fields, and how its Delay
 * behaves when signals arrive. The conversion is tried on fixed values, then against the host's
 * own clock. The Delay tests change signal state shared by the whole process, so each one puts it
 * back before it ends.
 */
#include "platform/clock_linux.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/program_end.h"

namespace zuro {
namespace {

// Takes the year and month as written and stores them as tm counts them: 2024 and 2 become 124 and
// 1.
tm Local(int year, int month, int day, int wday, int hour, int minute, int second) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LinuxClockTest, DosDateAndTimeFromTheLocalTime) {
  struct Case {
    tm local;
    long nanoseconds;
    DosDate date;
    DosTime time;
  };
  // Hundredths are cut, not rounded: 505000000 ns is 50.5 hundredths and gives 50, and 999999999
  // gives 99, never 100.
  const Case cases[] = {
      {Local(2024, 2, 29, 4, 23, 59, 58), 999999999, {2024, 2, 29, 4}, {23, 59, 58, 99}},
      {Local(1996, 3, 5, 2, 14, 3, 27), 505000000, {1996, 3, 5, 2}, {14, 3, 27, 50}},
      {Local(2016, 12, 31, 6, 23, 59, 60), 0, {2016, 12, 31, 6}, {23, 59, 59, 0}},  // leap second
      {Local(1970, 1, 1, 4, 0, 0, 0),
       9999999,
       {1980, 1, 1, 4},
       {0, 0, 0, 0}},  // before DOS's epoch
  };
  for (const Case& c : cases) {
    DosDate d = DosDateOf(c.local);
    DosTime t = DosTimeOf(c.local, c.nanoseconds);
    EXPECT_EQ(d.year, c.date.year);
    EXPECT_EQ(d.month, c.date.month);
    EXPECT_EQ(d.day, c.date.day);
    EXPECT_EQ(d.dayOfWeek, c.date.dayOfWeek);
    EXPECT_EQ(t.hour, c.time.hour);
    EXPECT_EQ(t.minute, c.time.minute);
    EXPECT_EQ(t.second, c.time.second);
    EXPECT_EQ(t.hundredths, c.time.hundredths);
  }
}

TEST(LinuxClockTest, TodayIsTheLocalDate) {
  LinuxClock clock;
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  DosDate d = clock.Today();
  DosTime t = clock.Now();
  // Both readings on the same day (unless this runs across midnight).
  if (local.tm_hour != 23 || local.tm_min != 59) {
    EXPECT_EQ(d.year, local.tm_year + 1900);
    EXPECT_EQ(d.month, local.tm_mon + 1);
    EXPECT_EQ(d.day, local.tm_mday);
    EXPECT_EQ(d.dayOfWeek, local.tm_wday);
    EXPECT_EQ(t.hour, local.tm_hour);
  }
  EXPECT_LE(t.hundredths, 99);
}

// Does nothing, but must exist: an ignored signal would not interrupt the sleep, and SIGUSR1's
// default action ends the process.
void NoteSignal(int) {}

TEST(LinuxClockTest, DelaySleepsOnWhenAnotherSignalInterruptsIt) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = NoteSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // the sleep is interrupted with EINTR
  sigaction(SIGUSR1, &sa, &old);
  // Taken here, not in the lambda, where it would name the interrupting thread instead of the
  // sleeping one.
  pthread_t self = pthread_self();
  std::thread interrupter([self] {
    // The signals fall at roughly 40, 80 and 120 ms, well within the 300 ms delay.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      pthread_kill(self, SIGUSR1);
    }
  });
  LinuxClock clock;
  auto start = std::chrono::steady_clock::now();
  clock.Delay(300);
  auto slept = std::chrono::steady_clock::now() - start;
  // Joined before the old handler returns, so no late signal can meet it.
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(slept, std::chrono::milliseconds(300));
}

TEST(LinuxClockTest, DelayGivesUpWhenTheHostAsksTheDoorToEnd) {
  ClearStopSignal();
  // Raised before the delay starts, so Delay has to notice a stop that is already pending.
  RaiseStopSignalForTest(SIGTERM);
  LinuxClock clock;
  auto start = std::chrono::steady_clock::now();
  clock.Delay(60000);
  auto slept = std::chrono::steady_clock::now() - start;
  // Cleared before the check, so that a stop left standing can't affect later tests.
  ClearStopSignal();
  EXPECT_LT(slept, std::chrono::seconds(30));
}

}  // namespace
}  // namespace zuro
