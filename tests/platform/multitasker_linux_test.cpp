#include "platform/multitasker_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/keyboard_linux.h"
#include "platform/program_end.h"
#include "tests/support/platform_fixture.h"

namespace zuro::test {
namespace {

// A caller's line the test can write to.
class PipeFossil : public FakeFossil {
 public:
  int fd = -1;
  bool hangUpWakes = true;
  std::vector<pollfd> seen;  // what the last sleep reported
  void AddPollFds(std::vector<pollfd>& fds) override { fds.push_back({fd, POLLIN, 0}); }
  void PollResult(const pollfd* fds, size_t count) override { seen.assign(fds, fds + count); }
  bool HangUpWakesSleep() override { return hangUpWakes; }
};

// With the next tick made a long way off, only the input (or the signal) under test can
// end the sleep in reasonable time.
constexpr uint64_t kFarTickUs = 30'000'000;
constexpr auto kWellBeforeTheTick = std::chrono::seconds(20);

class LinuxMultitaskerTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_EQ(pipe2(keys_, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(line_, O_NONBLOCK | O_CLOEXEC), 0);
    linuxKeyboard_ = std::make_unique<LinuxKeyboard>(keys_[0], nullptr);
    lineFossil_.fd = line_[0];
    Platform p = P();
    p.keyboard = linuxKeyboard_.get();
    p.fossil = &lineFossil_;
    InstallPlatform(p);
  }
  void TearDown() override {
    for (int fd : {keys_[0], keys_[1], line_[0], line_[1]})
      if (fd >= 0) close(fd);
    ClearStopSignal();
    PlatformTest::TearDown();
  }
  // Runs one release of the time slice; true when it ended well before the far tick.
  bool ReleasesEarly(LinuxMultitasker& m) {
    auto start = std::chrono::steady_clock::now();
    m.ReleaseTimeSlice();
    return std::chrono::steady_clock::now() - start < kWellBeforeTheTick;
  }
  int keys_[2] = {-1, -1};
  int line_[2] = {-1, -1};
  std::unique_ptr<LinuxKeyboard> linuxKeyboard_;
  PipeFossil lineFossil_;
};

TEST_F(LinuxMultitaskerTest, NoDesqviewOnLinux) {
  LinuxBios linuxBios;
  EXPECT_FALSE(LinuxMultitasker(&linuxBios).Present());
}

TEST_F(LinuxMultitaskerTest, MirrorsTheScreenBeforeItSleeps) {
  LinuxMultitasker m([] { return uint64_t{1000}; });
  m.ReleaseTimeSlice();
  m.ReleaseTimeSlice();
  EXPECT_EQ(view.refreshes, 2);
}

TEST_F(LinuxMultitaskerTest, WakesWhenTheSysopTypes) {
  LinuxMultitasker m([] { return kFarTickUs; });
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(write(keys_[1], "k", 1), 1);
  });
  EXPECT_TRUE(ReleasesEarly(m));
  typist.join();
  EXPECT_TRUE(P().keyboard->KeyPressed());
  EXPECT_EQ(P().keyboard->ReadKey(), 'k');
}

// The kit takes one key per poll; keys the keyboard has already read from the terminal
// are input waiting just as much as bytes still in the terminal.
TEST_F(LinuxMultitaskerTest, DoesNotSleepWhileKeysAlreadyReadWait) {
  LinuxMultitasker m([] { return kFarTickUs; });
  ASSERT_EQ(write(keys_[1], "ab", 2), 2);
  ASSERT_TRUE(P().keyboard->KeyPressed());
  EXPECT_EQ(P().keyboard->ReadKey(), 'a');
  EXPECT_TRUE(ReleasesEarly(m));
  EXPECT_EQ(P().keyboard->ReadKey(), 'b');
}

TEST_F(LinuxMultitaskerTest, WakesWhenTheCallerSendsSomething) {
  LinuxMultitasker m([] { return kFarTickUs; });
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(write(line_[1], "c", 1), 1);
  });
  EXPECT_TRUE(ReleasesEarly(m));
  caller.join();
}

void NoteSignal(int) {}

TEST_F(LinuxMultitaskerTest, WakesOnASignalAndDoesNotSleepWhenAStopIsPending) {
  LinuxMultitasker m([] { return kFarTickUs; });
  struct sigaction sa {
  }, old{};
  sa.sa_handler = NoteSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, &old);
  pthread_t self = pthread_self();
  std::thread host([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pthread_kill(self, SIGUSR1);
  });
  EXPECT_TRUE(ReleasesEarly(m));
  host.join();
  sigaction(SIGUSR1, &old, nullptr);

  RaiseStopSignalForTest(SIGTERM);
  EXPECT_TRUE(ReleasesEarly(m));
}

// The host's signal can come after the sleep has looked at the stop flag and before it
// sleeps: it must still end the sleep at once, not at the far tick.
TEST_F(LinuxMultitaskerTest, AStopThatComesJustBeforeTheSleepStillEndsIt) {
  for (int stop : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(stop);
    ClearStopSignal();
    // The time to the tick is asked for after the look at the flag, right before the sleep.
    LinuxMultitasker m(std::function<uint64_t(uint32_t)>([stop](uint32_t) {
      RaiseStopSignalForTest(stop);
      return kFarTickUs;
    }));
    EXPECT_TRUE(ReleasesEarly(m));
    EXPECT_EQ(PendingStopSignal(), stop);
    EXPECT_EQ(m.Sleeps(), 1u);
  }
  // Cleared, the stop no longer wakes a sleep.
  pollfd stopFd{StopSignalFd(), POLLIN, 0};
  ASSERT_GE(stopFd.fd, 0);
  EXPECT_EQ(poll(&stopFd, 1, 0), 1);
  ClearStopSignal();
  EXPECT_EQ(poll(&stopFd, 1, 0), 0);
}

TEST_F(LinuxMultitaskerTest, WithNothingToDoItReturnsAtTheNextTick) {
  LinuxBios linuxBios;
  LinuxMultitasker m(&linuxBios);
  uint32_t before = linuxBios.TickCount();
  for (int i = 0; i < 3; ++i) m.ReleaseTimeSlice();
  uint32_t after = linuxBios.TickCount();
  // Each release sleeps to a tick boundary at most, so three of them see the count move.
  EXPECT_TRUE(after > before || after < 10);
}

TEST_F(LinuxMultitaskerTest, ALongSleepLastsAsLongAsAskedWhereTheLineReportsItsHangUp) {
  std::vector<uint32_t> asked;
  LinuxMultitasker m(std::function<uint64_t(uint32_t)>([&](uint32_t ticks) {
    asked.push_back(ticks);
    return uint64_t{1000};
  }));
  m.Sleep(300);
  m.ReleaseTimeSlice();
  // A modem line's carrier is looked at every tick, and so is a key half read.
  lineFossil_.hangUpWakes = false;
  m.Sleep(300);
  lineFossil_.hangUpWakes = true;
  ASSERT_EQ(write(keys_[1], "\x1b", 1), 1);
  EXPECT_FALSE(P().keyboard->KeyPressed());  // a lone ESC is held for a moment
  m.Sleep(300);
  EXPECT_EQ(asked, (std::vector<uint32_t>{300, 1, 1, 1}));
  EXPECT_EQ(m.Sleeps(), 4u);
  EXPECT_EQ(m.LongSleeps(), 1u);
}

TEST_F(LinuxMultitaskerTest, ALongSleepEndsWhenTheCallerHangsUpAndTellsTheLineWhatItSaw) {
  LinuxMultitasker m([] { return kFarTickUs; });
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    close(line_[1]);
    line_[1] = -1;
  });
  auto start = std::chrono::steady_clock::now();
  m.Sleep(1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTick);
  caller.join();
  ASSERT_EQ(lineFossil_.seen.size(), 1u);
  EXPECT_EQ(lineFossil_.seen[0].fd, line_[0]);
  EXPECT_NE(lineFossil_.seen[0].revents & POLLHUP, 0);
}

// What the kernel holds for the calling thread: policy, niceness, time slice asked for.
struct ThreadSchedule {
  uint32_t policy = 0;
  int32_t nice = 0;
  uint64_t sliceNs = 0;
};
ThreadSchedule OwnSchedule() {
  struct {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
  } attr{};
  EXPECT_EQ(syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0), 0);
  return {attr.policy, attr.nice, attr.runtime};
}

TEST_F(LinuxMultitaskerTest, AStartingDoorsLongSliceKeepsTheHostsPolicyAndNicenessAndEndsAtTheFirstSleep) {
  // In a thread of its own: the slice, policy and niceness belong to the thread.
  std::thread([&] {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const uint64_t kernelsOwn = OwnSchedule().sliceNs;
    sched_param none{};
    ASSERT_EQ(sched_setscheduler(self, SCHED_BATCH, &none), 0);
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(self), 3), 0);
    const bool slices = SetOwnTimeSlice(kStartingTimeSliceNs);
    ThreadSchedule now = OwnSchedule();
    EXPECT_EQ(now.policy, static_cast<uint32_t>(SCHED_BATCH));
    EXPECT_EQ(now.nice, 3);
    // A kernel without slices per thread reports none; one that has them, this one.
    if (slices && kernelsOwn != 0) {
      EXPECT_EQ(now.sliceNs, kStartingTimeSliceNs);
    }

    std::vector<uint32_t> asked;
    LinuxMultitasker m(std::function<uint64_t(uint32_t)>([&](uint32_t ticks) {
      asked.push_back(ticks);
      return uint64_t{1000};
    }));
    m.StartingOnALongSlice();
    m.ReleaseTimeSlice();
    now = OwnSchedule();
    EXPECT_EQ(now.sliceNs, kernelsOwn);  // back on the kernel's own
    EXPECT_EQ(now.policy, static_cast<uint32_t>(SCHED_BATCH));
    EXPECT_EQ(now.nice, 3);
    EXPECT_EQ(asked.size(), 1u);  // and the sleep itself as ever
  }).join();
}

}  // namespace
}  // namespace zuro::test
