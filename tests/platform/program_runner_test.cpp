#include "platform/program_runner_linux.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "platform/terminal_view.h"
#include "tests/platform/terminal_view_pty.h"
#include "tests/support/fakes.h"

namespace zuro {
namespace {

namespace fs = std::filesystem;

class ProgramRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zuro-exec-XXXXXX";
    char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir = fs::canonical(made);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A program that writes each argument it got on a line of its own, and ends with the
  // exit code named by its first argument when that is "exit=N".
  fs::path ArgvRecorder() {
    fs::path script = dir / "record";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" > '"
        << (dir / "argv.txt").string()
        << "'\n"
           "case \"$1\" in exit=*) exit \"${1#exit=}\";; esac\n"
           "exit 0\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  std::vector<std::string> RecordedArgs() {
    std::ifstream in(dir / "argv.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // What the helper program reported, one "key=value" line each.
  std::vector<std::string> Report() {
    std::ifstream in(dir / "report.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  fs::path dir;
  test::NullScreenView view;
};

// Environment variables the helper program reads, gone again after the test.
struct HelperEnv {
  explicit HelperEnv(const fs::path& report) { setenv("EXEC_HELPER_REPORT", report.c_str(), 1); }
  ~HelperEnv() {
    for (const char* n : {"EXEC_HELPER_REPORT", "EXEC_HELPER_SAY", "EXEC_HELPER_READ_LINE"})
      unsetenv(n);
  }
};

TEST_F(ProgramRunnerTest, OnAHeadlessNodeTheProgramsStreamsAreDevNull) {
  // Whatever the door's own descriptors are (on some hosts the caller's line), the
  // program neither writes to them nor waits for keys on them.
  HelperEnv env(dir / "report.txt");
  setenv("EXEC_HELPER_READ_LINE", "1", 1);
  auto runner = MakeLinuxProgramRunner(nullptr, -1);
  ASSERT_EQ(runner->Run(ZURO_EXEC_HELPER, {"a b", "c"}), 0);
  auto lines = Report();
  EXPECT_TRUE(Has(lines, "arg=a b"));
  EXPECT_TRUE(Has(lines, "arg=c"));
  EXPECT_TRUE(Has(lines, "fd0=/dev/null"));
  EXPECT_TRUE(Has(lines, "fd1=/dev/null"));
  EXPECT_TRUE(Has(lines, "fd2=/dev/null"));
  EXPECT_TRUE(Has(lines, "line="));  // end of file at once
}

TEST_F(ProgramRunnerTest, WithASysopsTerminalTheProgramHasItInItsNormalMode) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  pty.StartReading();
  TerminalView terminal(pty.Slave());
  ASSERT_TRUE(terminal.Start());
  HelperEnv env(dir / "report.txt");
  setenv("EXEC_HELPER_SAY", "Type a line: ", 1);
  setenv("EXEC_HELPER_READ_LINE", "1", 1);
  auto runner = MakeLinuxProgramRunner(&terminal, pty.Slave());
  std::thread typist([&] {
    if (pty.WaitFor("Type a line: ")) pty.Type("dir\n");
  });
  int code = runner->Run(ZURO_EXEC_HELPER, {});
  typist.join();
  EXPECT_EQ(code, 0);
  auto lines = Report();
  std::string tty = "fd0=" + pty.SlaveName();
  EXPECT_TRUE(Has(lines, tty)) << tty;
  EXPECT_TRUE(Has(lines, "fd1=" + pty.SlaveName()));
  EXPECT_TRUE(Has(lines, "tty0=1"));
  EXPECT_TRUE(Has(lines, "canon0=1"));  // line editing and echo, as a shell expects
  EXPECT_TRUE(Has(lines, "line=dir"));
  // The door's own descriptor of the terminal does not wait; the program's did.
  EXPECT_NE(fcntl(pty.Slave(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(terminal.Active());  // taken again
  terminal.Restore();
}

TEST_F(ProgramRunnerTest, TheParameterTextIsSplitOnBlanksIntoArguments) {
  auto runner = MakeLinuxProgramRunner(&view);
  EXPECT_EQ(runner->Exec(ArgvRecorder().string(), "  2   45\tJohn "), 0);
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"2", "45", "John"}));
  EXPECT_EQ(runner->Exec(ArgvRecorder().string(), ""), 0);
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{""}));  // printf of no arguments
}

TEST_F(ProgramRunnerTest, ShellMetacharactersArePassedLiterally) {
  // A caller's name or a display file's command goes into the parameter text; nothing
  // in it may reach a shell.
  auto runner = MakeLinuxProgramRunner(nullptr);
  fs::path witness = dir / "pwned";
  std::string params = "$(touch " + witness.string() + ") ;touch|" + witness.string() +
                       " `id` > * \"quoted\" 'single' &&";
  EXPECT_EQ(runner->Exec(ArgvRecorder().string(), params), 0);
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"$(touch", witness.string() + ")",
                                                      ";touch|" + witness.string(), "`id`", ">",
                                                      "*", "\"quoted\"", "'single'", "&&"}));
  EXPECT_FALSE(fs::exists(witness));
}

TEST_F(ProgramRunnerTest, TheProgramsExitCodeIsReturned) {
  auto runner = MakeLinuxProgramRunner(nullptr);
  EXPECT_EQ(runner->Exec(ArgvRecorder().string(), "exit=7 x"), 7);
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"exit=7", "x"}));
}

TEST_F(ProgramRunnerTest, AProgramThatCannotStartGivesMinusOne) {
  auto runner = MakeLinuxProgramRunner(&view);
  fs::path notExecutable = dir / "plain.txt";
  std::ofstream(notExecutable) << "text";
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(runner->Exec((dir / "missing").string(), "a b"), -1);
  EXPECT_EQ(runner->Exec(dir.string(), ""), -1);  // a directory
  EXPECT_EQ(runner->Exec("", "a"), -1);
  EXPECT_EQ(runner->Exec(notExecutable.string(), ""), -1);  // no execute bit, even for root
  // An argument with a NUL in it would reach the program cut short: nothing runs.
  EXPECT_EQ(runner->Run(ArgvRecorder().string(), {"exit=7", std::string("a\0b", 3)}), -1);
  EXPECT_EQ(runner->Run(ArgvRecorder().string(), {"exit=7"}), 7);
}

TEST_F(ProgramRunnerTest, TheSysopsTerminalIsHandedBackAroundTheProgram) {
  auto runner = MakeLinuxProgramRunner(&view);
  ASSERT_EQ(runner->Exec(ArgvRecorder().string(), "x"), 0);
  EXPECT_EQ(view.suspends, 1);
  EXPECT_EQ(view.resumes, 1);
  EXPECT_EQ(runner->Exec((dir / "missing").string(), ""), -1);
  EXPECT_EQ(view.suspends, view.resumes);  // never left suspended
}

TEST_F(ProgramRunnerTest, TheProgramGetsDefaultSignalsAndTheDoorsAreKept) {
  // The door ignores SIGPIPE; a program run from it must not inherit that.
  struct sigaction ignore {
  }, oldPipe{}, oldInt{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGINT, nullptr, &oldInt);
  fs::path script = dir / "sigpipe";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\ngrep SigIgn /proc/$$/status > '" << (dir / "ign.txt").string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  auto runner = MakeLinuxProgramRunner(nullptr);
  ASSERT_EQ(runner->Exec(script.string(), ""), 0);
  std::ifstream in(dir / "ign.txt");
  std::string line;
  std::getline(in, line);
  ASSERT_FALSE(line.empty());
  ASSERT_NE(line.find(':'), std::string::npos);
  unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
  // The door's own dispositions are back as they were.
  struct sigaction nowPipe {
  }, nowInt{};
  sigaction(SIGPIPE, nullptr, &nowPipe);
  sigaction(SIGINT, nullptr, &nowInt);
  EXPECT_EQ(nowPipe.sa_handler, SIG_IGN);
  EXPECT_EQ(nowInt.sa_handler, oldInt.sa_handler);
  sigaction(SIGPIPE, &oldPipe, nullptr);
}

// The door's stop-signal flags in place for one test, and the process's own handling of
// those signals back afterwards.
struct DoorSignalFlags {
  static constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE};
  struct sigaction saved[5]{};
  DoorSignalFlags() {
    for (size_t i = 0; i < 5; ++i) sigaction(kSignals[i], nullptr, &saved[i]);
    ClearStopSignal();
    InstallSignalFlags();
  }
  ~DoorSignalFlags() {
    for (size_t i = 0; i < 5; ++i) sigaction(kSignals[i], &saved[i], nullptr);
    ClearStopSignal();
  }
};

struct HostEndCase {
  const char* what;
  int signal;           // what the host sends the door
  bool ignoresTerm;     // the program ignores a polite request to end
  bool alreadyPending;  // the signal came in before the program was started
  int expected;         // how the program ended, as a shell reports it
};

// A host that ends the door while another program runs gets it back within a few
// seconds, with the program ended: the signal is passed on, and a program that does not
// go is killed. Each program would run for a minute on its own, so a door that only
// waited would see it end by itself, with exit code 0.
TEST_F(ProgramRunnerTest, AHostEndingTheDoorEndsTheProgramItRuns) {
  const HostEndCase cases[] = {
      {"terminate is passed on", SIGTERM, false, false, 128 + SIGTERM},
      {"a hang-up is passed on as a hang-up", SIGHUP, false, false, 128 + SIGHUP},
      {"a program that ignores it is killed", SIGTERM, true, false, 128 + SIGKILL},
      {"a signal that came before the program started", SIGTERM, false, true, 128 + SIGTERM},
  };
  for (const HostEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    DoorSignalFlags flags;
    const fs::path started = dir / "started";
    fs::remove(started);
    fs::path script = dir / "long";
    {
      std::ofstream out(script);
      out << "#!/bin/sh\n"
          << (c.ignoresTerm ? "trap '' TERM HUP\n" : "") << "touch '" << started.string()
          << "'\nexec sleep 60\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    if (c.alreadyPending) RaiseStopSignalForTest(c.signal);
    // The host, as another process would: once the program is running, the signal goes
    // to the door. Only the door's own thread takes it, as in a door.
    std::thread host([&] {
      sigset_t stops = StopSignalSet();
      pthread_sigmask(SIG_BLOCK, &stops, nullptr);
      if (c.alreadyPending) return;
      for (int i = 0; i < 3000 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(getpid(), c.signal);
    });
    auto runner = MakeLinuxProgramRunner(&view);
    const int code = runner->Run(script.string(), {});
    host.join();
    EXPECT_EQ(code, c.expected);
    // The flag is still up: the kit's next poll ends the call the normal way.
    EXPECT_EQ(PendingStopSignal(), c.signal);
    EXPECT_EQ(view.suspends, view.resumes);
  }
}

}  // namespace
}  // namespace zuro
