#include "kit/console/door_delay.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/console/tick.h"
#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/util/multitasker.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class DoorDelayTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // A local session: the poll inside the delay then has no carrier to watch.
    Writable(CallStateOf()).SessionStarted = true;
    Writable(CallStateOf()).LocalMode = true;
    // The longest delays pass a charged minute; the caller has time left for it.
    Set(Writable(ExitInfo()), exitinfo::TimeLeft, static_cast<uint16_t>(60));
  }
};

TEST_F(DoorDelayTest, ShortDelayReturnsAtOnceWithoutPolling) {
  uint64_t before = bios.reads;
  DoorDelay(20);
  DoorDelay(27);
  EXPECT_EQ(multitasker.releases, 0u);
  EXPECT_EQ(bios.reads, before);
}

TEST_F(DoorDelayTest, WaitsTheTicksOfTheTable) {
  struct Case {
    uint16_t ms;
    uint32_t ticks;
  } cases[] = {{28, 1},   {80, 1},    {150, 3},      {400, 7},
               {800, 15}, {1000, 18}, {65509, 1191}, {65535, 1192}};
  for (auto& c : cases) {
    uint32_t start = bios.ticks;
    DoorDelay(c.ms);
    EXPECT_EQ(bios.ticks - start, c.ticks) << c.ms << " ms";
  }
}

TEST_F(DoorDelayTest, EightyMillisecondsEndsAtTheFirstTickChange) {
  // The tick count only moves after three releases: the delay keeps waiting until then.
  int calls = 0;
  multitasker.onRelease = [&] {
    if (++calls == 3) ++bios.ticks;
  };
  DoorDelay(80);
  EXPECT_EQ(calls, 3);
}

TEST_F(DoorDelayTest, DelayAcrossMidnightEndsAfterAboutTheRequestedTime) {
  bios.ticks = 0x1800B0 - 5;  // five ticks before midnight
  multitasker.onRelease = [&] { bios.ticks = (bios.ticks + 1) % 0x1800B0; };
  DoorDelay(1000);  // 18 ticks
  EXPECT_EQ(bios.ticks, 13u);
}

TEST_F(DoorDelayTest, TheDoorMaySleepThroughTheDelayButNotPastAMinuteToCharge) {
  // Each sleep may last as long as the delay has left, unless a minute falls due first.
  DoorDelay(1000);  // 18 ticks
  std::vector<uint32_t> expected;
  for (uint32_t left = 18; left > 0; --left) expected.push_back(left);
  EXPECT_EQ(multitasker.sleeps, expected);

  multitasker.sleeps.clear();
  // Two ticks short of a minute; the delay's first poll counts the tick that passed
  // since the last one, so the charge is one tick away.
  Writable(TickStateOf()).SessionTicks = kTicksPerMinute - 2;
  uint16_t left = Get(ExitInfo(), exitinfo::TimeLeft);
  DoorDelay(300);  // 5 ticks
  EXPECT_EQ(multitasker.sleeps, (std::vector<uint32_t>{1, 4, 3, 2, 1}));
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), left - 1);
}

TEST_F(DoorDelayTest, BeforeTheSessionItIsAPlainWait) {
  Writable(CallStateOf()).SessionStarted = false;
  DoorDelay(500);
  EXPECT_EQ(multitasker.releases, 0u);
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_EQ(clock.delays[0], 500);
}

TEST_F(DoorDelayTest, MultitaskerIsAbsentAndTheScreenIsColour) {
  DetectMultitasker();
  EXPECT_FALSE(MultitaskerStateOf().DesqviewPresent);
  EXPECT_EQ(MultitaskerStateOf().DesqviewVersion, 0);
  EXPECT_EQ(MultitaskerStateOf().VideoSegment, 0xB800);
  bios.videoMode = 7;
  DetectMultitasker();
  EXPECT_EQ(MultitaskerStateOf().VideoSegment, 0xB000);
}

}  // namespace
}  // namespace zuro::test
