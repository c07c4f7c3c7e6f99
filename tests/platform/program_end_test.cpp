#include "platform/program_end.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/support/platform_fixture.h"

namespace zuro {
namespace {

struct Seen {
  int calls = 0;
  ExitState state;
};

std::function<void(const ExitState&)> Recorder(Seen& seen) {
  return [&seen](const ExitState& s) {
    ++seen.calls;
    seen.state = s;
  };
}

uint32_t Site(const ExitState& s) {
  return static_cast<uint32_t>(s.faultSegment) << 16 | s.faultOffset;
}

TEST(ProgramEndTest, ANormalEndRunsTheHandlerWithCodeZero) {
  Seen seen;
  EXPECT_EQ(RunProgram([] {}, Recorder(seen)), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.state.exitCode, 0);
  EXPECT_FALSE(seen.state.fault);
}

TEST(ProgramEndTest, HaltCarriesItsExitCodeToTheHandler) {
  for (uint16_t code : {uint16_t{0}, uint16_t{1}, uint16_t{255}}) {
    SCOPED_TRACE(code);
    Seen seen;
    bool after = false;
    EXPECT_EQ(RunProgram(
                  [&] {
                    Halt(code);
                    after = true;
                  },
                  Recorder(seen)),
              code);
    EXPECT_FALSE(after);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.state.exitCode, code);
    EXPECT_FALSE(seen.state.fault);
    EXPECT_EQ(Site(seen.state), 0u);
  }
}

__attribute__((noinline)) void FaultHere() { RunError(106); }
__attribute__((noinline)) void FaultThere() { RunError(100); }

TEST(ProgramEndTest, AFaultCarriesItsNumberAndAnImageOffset) {
  Seen first, again, other;
  EXPECT_EQ(RunProgram(FaultHere, Recorder(first)), 106);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.state.exitCode, 106);
  EXPECT_TRUE(first.state.fault);
  EXPECT_NE(Site(first.state), 0u);
  // The same site gives the same address every time, another site another one.
  RunProgram(FaultHere, Recorder(again));
  EXPECT_EQ(Site(again.state), Site(first.state));
  EXPECT_EQ(RunProgram(FaultThere, Recorder(other)), 100);
  EXPECT_NE(Site(other.state), Site(first.state));
}

TEST(ProgramEndTest, AnEndInsideTheHandlerStopsItThereWithTheNewCode) {
  std::vector<std::string> steps;
  int result = RunProgram([] { RunError(106); },
                          [&](const ExitState& s) {
                            steps.push_back("log " + std::to_string(s.exitCode));
                            Halt(0);  // the record could not be written back
                            steps.push_back("give the console back");
                          });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"log 106"}));
}

TEST(ProgramEndTest, AFaultInsideTheHandlerAlsoStopsIt) {
  int reached = 0;
  int result = RunProgram([] { Halt(3); },
                          [&](const ExitState&) {
                            ++reached;
                            RunError(101);
                            ++reached;
                          });
  EXPECT_EQ(result, 101);
  EXPECT_EQ(reached, 1);
}

TEST(ProgramEndTest, AnExceptionEscapingTheDoorIsAFaultAndTheHandlerStillRuns) {
  // Whatever way the door goes out, the host must get its record back.
  struct Case {
    std::function<void()> body;
    uint16_t fault;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, 203},
      {[] { (void)std::vector<int>().at(3); }, 201},
      {[] { throw std::runtime_error("x"); }, 217},
      {[] { throw 42; }, 217},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Seen seen;
    EXPECT_EQ(RunProgram(c.body, Recorder(seen)), c.fault);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.state.exitCode, c.fault);
    EXPECT_TRUE(seen.state.fault);
  }
  // Thrown inside the handler: it stops there, the code stands.
  EXPECT_EQ(RunProgram([] { Halt(4); }, [](const ExitState&) { throw std::bad_alloc(); }), 4);
}

class ProgramEndFilesTest : public test::PlatformTest {};

TEST_F(ProgramEndFilesTest, UnwindingClosesTheDoorsFilesBeforeTheHandler) {
  WriteFile("EXITINFO.BBS", "record");
  uint16_t reopened = 0xFFFF;
  RunProgram(
      [] {
        DosFile held;
        DosOpen("C:\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyAll, held);
        RunError(100);
      },
      [&](const ExitState&) {
        DosFile again;
        reopened = DosOpen("C:\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyAll, again);
      });
  EXPECT_EQ(reopened, doserr::kOk);
}

// ---- signals --------------------------------------------------------------------------

class SignalFlagsTest : public ::testing::Test {
 protected:
  static constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE};
  void SetUp() override {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
    sigprocmask(SIG_SETMASK, nullptr, &savedMask);
    ClearStopSignal();
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
    sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    ClearStopSignal();
  }
  struct sigaction saved[std::size(kSignals)]{};
  sigset_t savedMask{};
};

TEST_F(SignalFlagsTest, ARaisedStopSignalIsOnlyAFlag) {
  EXPECT_EQ(PendingStopSignal(), 0);
  RaiseStopSignalForTest(SIGHUP);
  EXPECT_EQ(PendingStopSignal(), SIGHUP);
  // The host sends SIGTERM a little after SIGHUP: the first reason stands.
  RaiseStopSignalForTest(SIGTERM);
  EXPECT_EQ(PendingStopSignal(), SIGHUP);
  ClearStopSignal();
  EXPECT_EQ(PendingStopSignal(), 0);
}

TEST_F(SignalFlagsTest, RealStopSignalsSetTheFlagInsteadOfKillingTheDoor) {
  InstallSignalFlags();
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ClearStopSignal();
    ASSERT_EQ(kill(getpid(), sig), 0);
    EXPECT_EQ(PendingStopSignal(), sig);  // and we are still here
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    // A door asleep in its poll must wake up to see the flag.
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
  }
}

TEST_F(SignalFlagsTest, ASignalBeforeTheHandlersWaitsAndThenIsTheFlag) {
  // Between the start of main and the handlers, a host's signal or the sysop's Ctrl-C or
  // Ctrl-\ must not kill the door; once the handlers are in it is the flag like any
  // later one. Held the same way by a host that starts the door with them blocked.
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    ClearStopSignal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;  // as a fresh program finds them
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    HoldStopSignals();
    ASSERT_EQ(kill(getpid(), sig), 0);  // and we are still here
    EXPECT_EQ(PendingStopSignal(), 0);
    InstallSignalFlags();
    EXPECT_EQ(PendingStopSignal(), sig);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, sig)) << "later ones must come in at once";
    ClearStopSignal();
    ASSERT_EQ(kill(getpid(), sig), 0);
    EXPECT_EQ(PendingStopSignal(), sig);
  }
}

TEST_F(SignalFlagsTest, AWriteToAHungUpPipeIsAnErrorNotADeath) {
  InstallSignalFlags();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
  EXPECT_EQ(PendingStopSignal(), 0);
}

}  // namespace
}  // namespace zuro
