#include "kit/console/tick.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "kit/kit.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "tests/kit/console/console_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class TickTest : public ConsoleTest {
 protected:
  static std::vector<uint16_t>& HookCalls() {
    static std::vector<uint16_t> calls;
    return calls;
  }
  static void RecordingHook(uint16_t left) { HookCalls().push_back(left); }
  void SetUp() override {
    ConsoleTest::SetUp();
    HookCalls().clear();
  }
  uint16_t TimeLeft() { return Get(Rec(), exitinfo::TimeLeft); }
  int16_t Elapsed() { return Get(Rec(), exitinfo::Elapsed); }
};

TEST_F(TickTest, FirstTickOnlyStartsTheClock) {
  bios.ticks = 900000;  // late in the day: a large count must not be charged
  StartSession(Emulation::Ansi);
  SetMinuteHook(RecordingHook);
  DoorTick();
  EXPECT_EQ(TickStateOf().LastTick, 900000u);
  EXPECT_EQ(TickStateOf().SessionTicks, 0);
  EXPECT_EQ(TickStateOf().IdleTicks, 0);
  EXPECT_EQ(TimeLeft(), 60);
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_TRUE(HookCalls().empty());
}

TEST_F(TickTest, HundredTickStepsChargeOneMinuteAtTheCrossingAndCarryTheRest) {
  Remote();
  SetMinuteHook(RecordingHook);
  int chargedAtStep = 0;
  for (int step = 1; step <= 15; ++step) {
    bios.ticks += 100;
    DoorTick();
    if (!HookCalls().empty() && chargedAtStep == 0) chargedAtStep = step;
  }
  EXPECT_EQ(chargedAtStep, 11);  // 1100 ticks: the first call past 1092
  EXPECT_EQ(HookCalls(), std::vector<uint16_t>{59});
  EXPECT_EQ(TickStateOf().SessionTicks, 1500 - 1092);
  EXPECT_EQ(TimeLeft(), 59);
  EXPECT_EQ(Elapsed(), 1);
}

// Marks the blank status page from the hook, so the test can see whether the tick
// redrew the page after every minute.
int redrawsSeen = 0;
void MarkingHook(uint16_t) {
  if (ScreenMemory()[23 * 160] == ' ') ++redrawsSeen;
  ScreenMemory()[23 * 160] = 'X';
}

TEST_F(TickTest, FiveMinutesAtOnceCallTheHookFiveTimesAndRedrawEachTime) {
  Remote();
  ShowStatusLine(8);
  SetMinuteHook([](uint16_t left) {
    HookCalls().push_back(left);
    MarkingHook(left);
  });
  redrawsSeen = 0;
  bios.ticks += 5 * 1092 + 10;
  DoorTick();
  EXPECT_EQ(HookCalls(), (std::vector<uint16_t>{59, 58, 57, 56, 55}));
  if (ScreenMemory()[23 * 160] == ' ') ++redrawsSeen;
  // The blank page before the first minute, then a redraw after each of the five.
  EXPECT_EQ(redrawsSeen, 1 + 5);
  EXPECT_EQ(TimeLeft(), 55);
  EXPECT_EQ(Elapsed(), 5);
  EXPECT_EQ(TickStateOf().SessionTicks, 10);
}

TEST_F(TickTest, IntervalAcrossMidnightIsDropped) {
  bios.ticks = 0x1800B0 - 600;
  Remote();
  Writable(TickStateOf()).SessionTicks = 1000;
  bios.ticks = 400;  // midnight passed: 1000 ticks went by, none are charged
  DoorTick();
  EXPECT_EQ(TickStateOf().SessionTicks, 1000);
  EXPECT_EQ(TickStateOf().LastTick, 400u);
  bios.ticks = 400 + 92;  // measured from the new reading
  DoorTick();
  EXPECT_EQ(TimeLeft(), 59);
  EXPECT_EQ(TickStateOf().SessionTicks, 0);
}

TEST_F(TickTest, LastMinuteShowsTheLimitMessageAndEndsTheSession) {
  Remote();
  SetMinuteHook(DefaultMinuteHook);
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(1));
  bios.ticks += 1092;
  EXPECT_EQ(EndCode([] { DoorTick(); }), 0);
  EXPECT_WIRE(*this, "Sorry, daily time limit exceeded -- call back tomorrow.\r\n");
  EXPECT_EQ(TimeLeft(), 0);
  EXPECT_EQ(Elapsed(), 1);
}

TEST_F(TickTest, ThreeMinutesBeforeTheEndTheCallerIsWarnedEachMinuteWithABell) {
  Remote();
  SetMinuteHook(DefaultMinuteHook);
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(4));
  for (int i = 0; i < 3; ++i) {
    bios.ticks += 1092;
    DoorTick();
  }
  EXPECT_WIRE(*this,
              "WARNING -- Time remaining: 3 minutes!\a\r\n"
              "WARNING -- Time remaining: 2 minutes!\a\r\n"
              "WARNING -- Time remaining: 1 minutes!\a\r\n");
  EXPECT_EQ(TimeLeft(), 1);
}

TEST_F(TickTest, TheWarningComesInTheSysopsColourAsAColourCommand) {
  // The host's English prompt file gives the warning its colour, yellow.
  for (Emulation e : {Emulation::Plain, Emulation::Ansi, Emulation::Avatar}) {
    Remote(e);
    ASSERT_NO_FATAL_FAILURE(OpenEnglishPrompts());
    TakeWire();
    DefaultMinuteHook(3);
    const std::string colour = e == Emulation::Plain  ? ""
                               : e == Emulation::Ansi ? "\x1B[1;33m"
                                                      : "\x16\x01\x0E";
    EXPECT_WIRE(*this, colour + "WARNING -- Time remaining: 3 minutes!\a\r\n");
    Writable(LanguageStateOf()).PromptFile.Close();
  }
}

TEST_F(TickTest, DefaultHookSaysNothingWithMoreThanThreeMinutes) {
  Remote();
  DefaultMinuteHook(4);
  DefaultMinuteHook(60);
  EXPECT_WIRE(*this, "");
}

TEST_F(TickTest, AReplacedHookCannotKeepAnExhaustedSessionAlive) {
  Remote();
  SetMinuteHook(RecordingHook);
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(1));
  bios.ticks += 1092;
  EXPECT_EQ(EndCode([] { DoorTick(); }), 0);
  EXPECT_EQ(HookCalls(), std::vector<uint16_t>{0});
}

TEST_F(TickTest, FrozenTimeChargesNothingButInactivityStillCounts) {
  Remote();
  SetTimeFrozen(true);
  bios.ticks += 3000;
  DoorTick();
  EXPECT_EQ(TimeLeft(), 60);
  EXPECT_EQ(TickStateOf().SessionTicks, 0);
  EXPECT_EQ(TickStateOf().IdleTicks, 3000);

  SetIdleTimerOn(false);
  bios.ticks += 500;
  DoorTick();
  EXPECT_EQ(TickStateOf().IdleTicks, 3000);
}

TEST_F(TickTest, CarrierLossEndsARemoteCallWithItsLogLine) {
  Remote();
  DoorTick();
  fossil.carrier = false;
  EXPECT_EQ(EndCode([] { DoorTick(); }), 0);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Carrier lost."});
  EXPECT_EQ(Row(24), "");  // nothing shown on the screen
}

TEST_F(TickTest, LocalCallNeverTestsTheCarrier) {
  Local();
  fossil.carrier = false;
  EXPECT_EQ(EndCode([] { DoorTick(); }), -1);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_EQ(fossil.statusCalls, 0u);
}

TEST_F(TickTest, StopSignalsEndTheDoorAtTheNextTick) {
  struct Case {
    int signal;
    bool local;
    const char* logged;
  } cases[] = {
      {SIGHUP, false, "Carrier lost."},
      {SIGHUP, true, "Ended by the host (signal 1)."},
      {SIGTERM, false, "Ended by the host (signal 15)."},
      {SIGTERM, true, "Ended by the host (signal 15)."},
      {SIGINT, false, "Ended by the host (signal 2)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    ResetKit();
    ClearStopSignal();
    ConfigureHost();
    WriteFile("ZURO.LOG", "");
    if (c.local)
      Local();
    else
      Remote();
    RaiseStopSignalForTest(c.signal);
    EXPECT_EQ(EndCode([] { DoorTick(); }), 0);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{c.logged});
    // The exit handler's own polls must get through to writing the record back.
    EXPECT_EQ(EndCode([] { DoorTick(); }), -1);
    EXPECT_EQ(LogTexts().size(), 1u);
  }
  ClearStopSignal();
}

TEST_F(TickTest, AdjustTimeGivesAndTakesMinutesOneTickEach) {
  Remote();
  uint64_t reads = bios.reads;
  AdjustTime(2);
  EXPECT_EQ(TimeLeft(), 62);
  EXPECT_EQ(Elapsed(), -2);
  EXPECT_EQ(bios.reads - reads, 2u);  // one tick per minute

  AdjustTime(static_cast<int16_t>(-TimeLeft()));
  EXPECT_EQ(TimeLeft(), 0);  // no end yet: only a charged minute tests the time
  EXPECT_EQ(Elapsed(), 60);

  bios.ticks += 1092;  // the next minute takes it below zero
  EXPECT_EQ(EndCode([] { DoorTick(); }), 0);
  EXPECT_EQ(TimeLeft(), 65535);
}

TEST_F(TickTest, PageOneMinutesFieldFollowsWithinOneTick) {
  Remote();
  ShowStatusLine(1);
  bios.ticks += 1092;
  DoorTick();
  // The charged minute redraws the whole page; the field shows the new value.
  EXPECT_EQ(ScreenRow(24).substr(22, 10), "59 mins   ");

  // A change that no minute brought (another program, a door) is caught by the refresh
  // alone, and only the field is written.
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(7));
  ScreenMemory()[24 * 160] = '#';
  DoorTick();
  EXPECT_EQ(ScreenRow(24).substr(22, 10), "7 mins    ");
  EXPECT_EQ(ScreenRow(24)[0], '#');
  for (int c = 22; c < 32; ++c) EXPECT_EQ(Attr(c, 24), kTestStatusColour);
}

TEST_F(TickTest, ChatMarkerAppearsAtOnceAndStaysUntilTheNextRedraw) {
  Remote();
  ShowStatusLine(1);
  Set(Rec(), exitinfo::WantChat, true);
  DoorTick();
  EXPECT_EQ(ScreenRow(24).substr(56, 12), "[WANTS CHAT]");
  EXPECT_EQ(Attr(56, 24), kTestChatColour);

  Set(Rec(), exitinfo::WantChat, false);
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(33));
  DoorTick();
  EXPECT_EQ(ScreenRow(24).substr(22, 10), "33 mins   ");
  EXPECT_EQ(ScreenRow(24).substr(56, 12), "[WANTS CHAT]");

  ShowStatusLine(11);
  EXPECT_EQ(ScreenRow(24).substr(56, 12), std::string(12, ' '));
}

TEST_F(TickTest, PageFourClockChangesAboutOnceAMinute) {
  Remote();
  SetTimeFrozen(true);  // no charged minute, so no full redraw hides the refresh
  ShowStatusLine(4);
  EXPECT_EQ(ScreenRow(23).substr(67, 12), "[Time:14:03]");
  bios.ticks += 1093;
  DoorTick();  // the first refresh after start
  clock.time = {14, 4, 0, 0};
  bios.ticks += 500;
  DoorTick();
  EXPECT_EQ(ScreenRow(23).substr(67, 12), "[Time:14:03]");
  bios.ticks += 593;
  DoorTick();  // 1093 ticks since the last refresh
  EXPECT_EQ(ScreenRow(23).substr(67, 12), "[Time:14:04]");
  EXPECT_EQ(Attr(67, 23), kTestStatusColour);
}

TEST_F(TickTest, OtherPagesAreLeftAloneByTheTick) {
  Remote();
  SetTimeFrozen(true);
  ShowStatusLine(3);
  // Marks where the page 1 and page 4 fields would go: nothing may write there.
  ScreenMemory()[24 * 160 + 22 * 2] = '#';
  ScreenMemory()[24 * 160 + 56 * 2] = '#';
  ScreenMemory()[23 * 160 + 67 * 2] = '#';
  std::string row23 = ScreenRow(23), row24 = ScreenRow(24);
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(12));
  Set(Rec(), exitinfo::WantChat, true);
  bios.ticks += 2000;
  clock.time = {15, 0, 0, 0};
  DoorTick();
  EXPECT_EQ(ScreenRow(23), row23);
  EXPECT_EQ(ScreenRow(24), row24);
}

}  // namespace
}  // namespace zuro::test
