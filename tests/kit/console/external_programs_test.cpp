// Running other programs in the middle of a call, over the fake program runner: the star
// codes and how the command is cut into program and arguments, the record handed over and
// taken back, the link released and reopened, the clock, the failure rules, and the
// sysop's shell on Alt-J; then the real thing, our own helper program run for callers on
// real lines.
#include "kit/console/external_programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/console/screen_region.h"
#include "kit/hotkeys.h"
#include "kit/output/screen_control.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/fossil_linux.h"
#include "platform/program_runner_linux.h"
#include "tests/kit/console/console_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

// Environment variables put back as they were when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      saved_.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ExternalProgramsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    setenv("COMSPEC", "C:\\COMMAND.COM", 1);
    setenv("SHELL", "/bin/sh", 1);
  }

  // A session whose record is on the disk, as the host left it, in a node directory that
  // the door was started in.
  void Start(Emulation emulation = Emulation::Ansi, bool local = false) {
    StartSession(emulation, local);
    DoorTick();
    std::filesystem::create_directories(Native("NODE2"));
    Writable(CallStateOf()).StartDirAsFound = "C:\\NODE2";
    Writable(CallStateOf()).ExitInfoPath = "C:\\NODE2\\EXITINFO.BBS";
    Writable(CallStateOf()).NodeNumber = 2;
    Writable(HostConfigStateOf()).HostFound = true;
    Set(Rec(), exitinfo::TimeLeft, uint16_t{45});
    Set(Rec(), exitinfo::UserRecord, int16_t{17});
    Set(Rec(), exitinfo::StatusLine, uint8_t{10});
    WriteFile("NODE2/EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    ShowStatusLine(1);
    fossil.calls.clear();
    TakeWire();
  }

  ExitInfoRecord OnDisk() {
    ExitInfoRecord r;
    std::string bytes = ReadFile("NODE2/EXITINFO.BBS");
    for (size_t i = 0; i < r.bytes.size() && i < bytes.size(); ++i)
      r.bytes[i] = static_cast<uint8_t>(bytes[i]);
    return r;
  }
  void WriteOnDisk(const ExitInfoRecord& r) {
    WriteFile("NODE2/EXITINFO.BBS", std::string(r.bytes.begin(), r.bytes.end()));
  }
  void Named(const std::string& name) { Set(Rec(), exitinfo::UserName, name); }

  EnvGuard env{{"COMSPEC", "SHELL"}};
};

TEST_F(ExternalProgramsTest, StarCodesAndHowTheCommandIsCut) {
  Start();
  Set(Rec(), exitinfo::UserRecord, int16_t{-5});
  struct Case {
    const char* what;
    std::string name;
    std::string command;
    std::string path;
    std::string parameters;
    std::vector<std::string> arguments;
    bool keepLink = false, useHook = false, dropChat = false;
  };
  const Case cases[] = {
      {"node and minutes", "John Smith", "DOOR.EXE *N *T", "DOOR.EXE", "2 45", {"2", "45"}},
      {"first name", "John Smith", "GAME *F", "GAME", "John", {"John"}},
      {"last name", "John Smith", "GAME *L", "GAME", "Smith", {"Smith"}},
      {"a name of one word, first", "Sysop", "GAME *F", "GAME", "Sysop", {"Sysop"}},
      {"a name of one word, last", "Sysop", "GAME *l", "GAME", "Sysop", {"Sysop"}},
      {"a star in a name is no code", "A*N", "GAME *F *N", "GAME", "A*N 2", {"A*N", "2"}},
      // The caller's blanks never make arguments, whatever else the name holds.
      {"a hostile name", "A;rm -rf x", "GAME *F *L", "GAME", "A;rm -rf x", {"A;rm", "-rf x"}},
      {"a name inside an option", "A;rm -rf x", "GAME /N:*L.", "GAME", "/N:-rf x.", {"/N:-rf x."}},
      {"keep the link", "John Smith", "X.EXE *H", "X.EXE", "", {}, true},
      {"unknown code and a last star", "John Smith", "X *Z *", "X", "*Z *", {"*Z", "*"}},
      {"the other codes",
       "John Smith",
       "P *b *G *P *R *t|*!*0*1*a*D",
       "P",
       "2400 1 2 0 45|",
       {"2400", "1", "2", "0", "45|"}},
      {"flags", "John Smith", "P *M*#x", "P", "x", {"x"}, false, true, true},
      {"the interpreter", "John Smith", "*C /C DIR", "C:\\COMMAND.COM", "/C DIR", {"/C", "DIR"}},
      {"leading blanks, one character after the path",
       "John Smith",
       "   DOOR.EXE  a  b ",
       "DOOR.EXE",
       " a  b ",
       {"a", "b"}},
      {"only a program", "John Smith", "DOOR.EXE", "DOOR.EXE", "", {}},
      // The caller's name never names the program, wherever it stands in it.
      {"the first name as the program", "rm -rf x", "*F GAME", "", "GAME", {"GAME"}},
      {"the last name in the program", "x y", "C:\\BIN\\*L.EXE *N", "", "2", {"2"}},
      {"the node in the program", "x y", "NODE*N.BAT *F", "NODE2.BAT", "x", {"x"}},
      // A NUL in the record's name is left out, not a cut in the argument.
      {"a NUL in the name",
       std::string("Jo\0hn Smith", 11),
       "GAME *F *L",
       "GAME",
       "John Smith",
       {"John", "Smith"}},
      {"nothing", "John Smith", "   ", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Named(c.name);
    ExpandedCommand e = ExpandCommand(c.command);
    EXPECT_EQ(e.path, c.path);
    EXPECT_EQ(e.parameters, c.parameters);
    EXPECT_EQ(e.arguments, c.arguments);
    EXPECT_EQ(e.keepLink, c.keepLink);
    EXPECT_EQ(e.useHook, c.useHook);
    EXPECT_EQ(e.dropChat, c.dropChat);
  }
}

TEST_F(ExternalProgramsTest, TheCommandStaysWithin255Characters) {
  Start();
  setenv("COMSPEC", std::string(60, 'c').c_str(), 1);
  std::string command = "P " + std::string(200, 'a') + " *C *C";
  ExpandedCommand e = ExpandCommand(command);
  ASSERT_EQ(e.arguments.size(), 2u);
  EXPECT_EQ(e.arguments[1], std::string(255 - 2 - 200 - 1, 'c'));
  // An interpreter's path is put in whole, however long: a path cut short names some
  // other program.
  setenv("COMSPEC", ("/opt/" + std::string(50, 'x') + "/bin/sh").c_str(), 1);
  EXPECT_EQ(ExpandCommand("*C").path, "/opt/" + std::string(50, 'x') + "/bin/sh");
}

TEST_F(ExternalProgramsTest, TheInterpreterIsComspecThenShellThenBinSh) {
  setenv("COMSPEC", "C:\\4DOS\\4DOS.COM", 1);
  setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(CommandInterpreter(), "C:\\4DOS\\4DOS.COM");
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(CommandInterpreter(), "/bin/bash");
  unsetenv("COMSPEC");
  EXPECT_EQ(CommandInterpreter(), "/bin/bash");
  setenv("SHELL", "", 1);
  EXPECT_EQ(CommandInterpreter(), "/bin/sh");
  unsetenv("SHELL");
  EXPECT_EQ(CommandInterpreter(), "/bin/sh");
}

TEST_F(ExternalProgramsTest, TheRecordGoesOutBeforeAndComesBackAfter) {
  Start();
  Set(Rec(), exitinfo::WantChat, true);
  std::filesystem::path previous = std::filesystem::current_path();
  programs.onRun = [&](const FakeProgramRunner::Started& run) {
    // The program sees the caller's record as it is now, in the node's directory,
    // with the link let go and the whole screen its own.
    ExitInfoRecord r = OnDisk();
    EXPECT_EQ(Get(r, exitinfo::TimeLeft), 45);
    EXPECT_EQ(Get(r, exitinfo::UserName), "John Smith");
    EXPECT_EQ(Get(r, exitinfo::StatusLine), 1);
    EXPECT_EQ(std::filesystem::current_path(), Native("NODE2"));
    EXPECT_EQ(fossil.CountCalls('D'), 1u);
    EXPECT_EQ(fossil.CountCalls('I'), 0u);
    EXPECT_EQ(TrimBlanks(ScreenRow(23)), "");
    EXPECT_EQ(TrimBlanks(ScreenRow(24)), "");
    EXPECT_TRUE(TickStateOf().TimeFrozen);
    EXPECT_EQ(run.path, (Native("NODE2") / "DOOR.EXE").string());
    // ... and changes it, as a door does.
    Set(r, exitinfo::TimeLeft, uint16_t{99});
    Set(r, exitinfo::Security, uint16_t{250});
    WriteOnDisk(r);
  };
  RunProgram("DOOR.EXE *N *T");
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0].arguments, (std::vector<std::string>{"2", "45"}));
  EXPECT_EQ(Get(Rec(), exitinfo::TimeLeft), 99);
  EXPECT_EQ(Get(Rec(), exitinfo::Security), 250);
  EXPECT_TRUE(Get(Rec(), exitinfo::WantChat));  // without *# the record's value stands
  // The link is the caller's again, the door back where it was, the clock running.
  EXPECT_EQ(fossil.CountCalls('I'), 1u);
  EXPECT_EQ(fossil.calls.back().fn, 'I');
  EXPECT_EQ(fossil.calls.back().port, 1);
  EXPECT_EQ(std::filesystem::current_path(), previous);
  EXPECT_FALSE(TickStateOf().TimeFrozen);
  // The status page is back and shows the new minutes at once.
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(ScreenRow(24).substr(22, 8), "99 mins ");
  EXPECT_EQ(TakeWire(), "");  // nothing of this reached the caller
}

TEST_F(ExternalProgramsTest, RunFlags) {
  Start();
  struct Case {
    const char* command;
    bool hookInstalled;
    size_t deinits;  // link released around the program
    bool hookRan;
    bool chatAfter;
  };
  const Case cases[] = {
      {"X.EXE *H", false, 0, false, true},  {"X.EXE", false, 1, false, true},
      {"X.EXE *#", false, 1, false, false}, {"X.EXE *M a  b", true, 1, true, true},
      {"X.EXE *M", false, 1, false, true},  // no hook installed: run as usual
  };
  static std::vector<std::pair<std::string, std::string>> hookCalls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    hookCalls.clear();
    programs.runs.clear();
    fossil.calls.clear();
    Set(Rec(), exitinfo::WantChat, true);
    ExecHookFn hook = [](const std::string& p, const std::string& t) {
      hookCalls.emplace_back(p, t);
    };
    SetExecHook(c.hookInstalled ? hook : nullptr);
    RunProgram(c.command);
    EXPECT_EQ(fossil.CountCalls('D'), c.deinits);
    EXPECT_EQ(fossil.CountCalls('I'), 1u);  // reopened, also after *H
    EXPECT_EQ(hookCalls.size(), c.hookRan ? 1u : 0u);
    EXPECT_EQ(programs.runs.size(), c.hookRan ? 0u : 1u);
    if (c.hookRan) {
      EXPECT_EQ(hookCalls[0], (std::pair<std::string, std::string>{"X.EXE", " a  b"}));
    }
    EXPECT_EQ(Get(Rec(), exitinfo::WantChat), c.chatAfter);
  }
}

TEST_F(ExternalProgramsTest, ALocalCallTouchesNoDriver) {
  Start(Emulation::Ansi, true);
  RunProgram("X.EXE");
  EXPECT_EQ(programs.runs.size(), 1u);
  EXPECT_TRUE(fossil.calls.empty());
}

TEST_F(ExternalProgramsTest, NothingToRunStillHandsTheRecordBackAndForth) {
  Start();
  struct Case {
    const char* what;
    std::string command;
    int exitCode;
    size_t runs;
  };
  const Case cases[] = {
      {"an empty command", "", 0, 0},
      {"blanks only", "    ", 0, 0},
      {"an empty interpreter", "*C", 0, 1},  // COMSPEC and SHELL empty: /bin/sh
      {"a program that cannot start", "NOSUCH.EXE", -1, 1},
      {"a drive that is not there", "Q:\\GAME.EXE", 0, 0},
  };
  setenv("COMSPEC", "", 1);
  setenv("SHELL", "", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    programs.runs.clear();
    programs.exitCode = c.exitCode;
    fossil.calls.clear();
    Set(Rec(), exitinfo::TimeLeft, uint16_t{30});
    RunProgram(c.command);
    EXPECT_EQ(programs.runs.size(), c.runs);
    if (c.command == "*C") {
      EXPECT_EQ(programs.runs.at(0).path, "/bin/sh");
    }
    EXPECT_EQ(Get(OnDisk(), exitinfo::TimeLeft), 30);  // written before, read back after
    EXPECT_EQ(Get(Rec(), exitinfo::TimeLeft), 30);
    EXPECT_EQ(fossil.CountCalls('D'), 1u);
    EXPECT_EQ(fossil.CountCalls('I'), 1u);
    EXPECT_EQ(StatusPage(), 1);
    EXPECT_FALSE(TickStateOf().TimeFrozen);
  }
}

TEST_F(ExternalProgramsTest, ADirectoryThatCannotBeChangedIsARunTimeFault) {
  Start();
  Writable(CallStateOf()).StartDirAsFound = "C:\\GONE";
  int code = EndCode([] { RunProgram("X.EXE"); });
  EXPECT_EQ(code, doserr::kPathNotFound);
  EXPECT_TRUE(programs.runs.empty());

  // The directory to go back to went away while the program ran.
  Writable(CallStateOf()).StartDirAsFound = "C:\\NODE2";
  std::filesystem::create_directories(Native("WORK"));
  std::filesystem::current_path(Native("WORK"));
  programs.onRun = [&](const FakeProgramRunner::Started&) {
    std::filesystem::remove(Native("WORK"));
  };
  ExitState how = EndOf([] { RunProgram("X.EXE"); }).value_or(ExitState{});
  EXPECT_TRUE(how.fault);
  EXPECT_NE(how.exitCode, 0);
  EXPECT_EQ(programs.runs.size(), 1u);
  std::filesystem::current_path(root);
}

TEST_F(ExternalProgramsTest, TimeInTheProgramCostsTheCallerNothing) {
  Start();
  SetIdleHook(DefaultIdleHook);
  Writable(TickStateOf()).SessionTicks = 500;  // part of a minute measured before
  Writable(TickStateOf()).IdleTicks = 3000;
  programs.onRun = [&](const FakeProgramRunner::Started&) { bios.ticks += 20 * kTicksPerMinute; };
  RunProgram("SHELL");
  EXPECT_EQ(TickStateOf().IdleTicks, 0);
  EXPECT_EQ(TickStateOf().SessionTicks, 500);
  TakeWire();
  DoorPoll();  // the next poll: no minutes charged, no inactivity warning or timeout
  EXPECT_EQ(Get(Rec(), exitinfo::TimeLeft), 45);
  EXPECT_EQ(Get(Rec(), exitinfo::Elapsed), 0);
  EXPECT_LT(TickStateOf().IdleTicks, 10);
  EXPECT_EQ(TakeWire(), "");

  // Frozen time stays frozen.
  SetTimeFrozen(true);
  RunProgram("SHELL");
  EXPECT_TRUE(TickStateOf().TimeFrozen);
}

TEST_F(ExternalProgramsTest, TheSysopsShellScreenComesBackCellForCell) {
  Start();
  Writable(ExternalProgramStateOf()).ShellLeavePrompt = "";
  Writable(ExternalProgramStateOf()).ShellReturnPrompt = "";
  WriteLn("A screen of the door's, in colour");
  DoorTextColor(0x1E);
  DoorGotoXY(30, 10);
  Write("here");
  std::string before(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes);
  uint8_t x = crt::WhereX(), y = crt::WhereY(), attr = Console().TextAttr;
  TakeWire();
  programs.onRun = [&](const FakeProgramRunner::Started& run) {
    // The shell has a clear screen without the status rows.
    EXPECT_EQ(run.path, "/bin/sh");
    for (int r = 0; r < 25; ++r) EXPECT_EQ(TrimBlanks(ScreenRow(r)), "") << r;
    crt::WriteChar('!');
  };
  unsetenv("COMSPEC");
  SysopShell();
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_TRUE(programs.runs[0].arguments.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes), before);
  EXPECT_EQ(crt::WhereX(), x);
  EXPECT_EQ(crt::WhereY(), y);
  EXPECT_EQ(Console().TextAttr, attr);
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(TakeWire(), "");
}

TEST_F(ExternalProgramsTest, TheCallerHearsTheSysopLeaveAndComeBack) {
  Start();
  Writable(ExternalProgramStateOf()).ShellLeavePrompt = "\r\nThe sysop has gone to the shell.\r\n";
  Writable(ExternalProgramStateOf()).ShellReturnPrompt = "\r\nThe sysop is back.\r\n";
  SetRemoteOff(true);  // the door had the caller's side switched off
  std::string duringProgram;
  programs.onRun = [&](const FakeProgramRunner::Started&) {
    duringProgram = TakeWire();
    EXPECT_FALSE(LinkStateOf().RemoteOff);
  };
  SysopShell();
  EXPECT_EQ(Visible(duringProgram), Visible("\r\nThe sysop has gone to the shell.\r\n"));
  EXPECT_EQ(Visible(TakeWire()), Visible("\r\nThe sysop is back.\r\n"));
  EXPECT_TRUE(LinkStateOf().RemoteOff);
}

TEST_F(ExternalProgramsTest, AltJRunsTheShellUnlessHotkeysAreOff) {
  Start();
  BindDefaultHotkeys();
  setenv("COMSPEC", "/bin/bash", 1);
  keyboard.TypeExtended(0x24);
  DoorPoll();
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0].path, "/bin/bash");
  EXPECT_TRUE(Keys().HotkeysEnabled);  // back on after the handler

  // With the shell-swap option the interpreter goes through the door's own hook.
  Set(Writable(HostConfig()), hostcfg::ShellSwap, true);
  static std::string hookPath;
  SetExecHook([](const std::string& p, const std::string&) { hookPath = p; });
  keyboard.TypeExtended(0x24);
  DoorPoll();
  EXPECT_EQ(hookPath, "/bin/bash");
  EXPECT_EQ(programs.runs.size(), 1u);

  Keys().HotkeysEnabled = false;
  keyboard.TypeExtended(0x24);
  DoorPoll();
  EXPECT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(DoorReadKey(), '\0');
  EXPECT_EQ(DoorReadKey(), '\x24');
}

// The real thing: our own helper program run by the Linux program runner, the caller on a
// real line through the Linux FOSSIL driver.
class RunProgramLinuxTest : public ExternalProgramsTest {
 protected:
  void SetUp() override {
    ExternalProgramsTest::SetUp();
    runner = MakeLinuxProgramRunner(nullptr, -1);  // a headless node
    Platform p = P();
    p.programs = runner.get();
    InstallPlatform(p);
  }
  void TearDown() override {
    ResetKit();
    driver.reset();
    for (int fd : fds) close(fd);
    for (const char* n : {"ZURO_COM2", "EXEC_HELPER_REPORT", "EXEC_HELPER_EXITINFO",
                          "EXEC_HELPER_TIMELEFT", "EXEC_HELPER_FD", "EXEC_HELPER_SEND"})
      unsetenv(n);
    ExternalProgramsTest::TearDown();
  }
  // The caller on a line of this setting, through the real driver; a remote session.
  void Call(const std::string& setting) {
    setenv("ZURO_COM2", setting.c_str(), 1);
    driver = MakeLinuxFossilDriver();
    Platform p = P();
    p.fossil = driver.get();
    InstallPlatform(p);
    Start();
  }
  // A socket pair: the door's end is the host's descriptor (inherited by what the door
  // runs, as a host's is); returns the caller's end.
  int SocketCaller() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[0], F_SETFD, FD_CLOEXEC);
    fds.push_back(sv[0]);
    fds.push_back(sv[1]);
    hostFd = sv[1];
    return sv[0];
  }
  std::string ReadFromLine(int fd, size_t count) {
    std::string got;
    char buf[512];
    while (got.size() < count) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  std::vector<std::string> Report() {
    std::ifstream in(Native("report.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The rest of the show reaches the caller, and the caller's keys reach the door.
  void ExpectTheLineWorks(int caller, const std::string& typedMeanwhile) {
    WriteLn("The rest of the show");
    ReleaseTimeSlice();  // the door waits, and its output goes to the line first
    EXPECT_EQ(ReadFromLine(caller, 22), "The rest of the show\r\n");
    ASSERT_EQ(write(caller, "k", 1), 1);
    std::string keys;
    for (int i = 0; i < 500 && keys.size() < typedMeanwhile.size() + 1; ++i) {
      while (DoorPoll()) keys += DoorReadKey();
      if (keys.size() < typedMeanwhile.size() + 1) usleep(2000);
    }
    EXPECT_EQ(keys, typedMeanwhile + "k");
  }
  void HelperDoes() {
    setenv("EXEC_HELPER_REPORT", Native("report.txt").c_str(), 1);
    setenv("EXEC_HELPER_EXITINFO", Native("NODE2/EXITINFO.BBS").c_str(), 1);
    setenv("EXEC_HELPER_TIMELEFT", "77", 1);
  }

  std::unique_ptr<ProgramRunner> runner;
  std::unique_ptr<FossilDriver> driver;
  std::vector<int> fds;
  int hostFd = -1;
};

TEST_F(RunProgramLinuxTest, ADescriptorCallerAndTheHelperProgram) {
  int caller = SocketCaller();
  Call("fd:" + std::to_string(hostFd));
  Named("A;rm -rf x");
  HelperDoes();
  // Without *H the program has the line to itself: the host's descriptor, inherited.
  setenv("EXEC_HELPER_FD", std::to_string(hostFd).c_str(), 1);
  setenv("EXEC_HELPER_SEND", "from the program|", 1);
  std::string witness = Native("x").string();
  RunProgram(std::string(ZURO_EXEC_HELPER) + " *N *T *F *L $(touch " + witness + ")");

  std::vector<std::string> report = Report();
  std::vector<std::string> args;
  for (const std::string& line : report)
    if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
  EXPECT_EQ(args, (std::vector<std::string>{"2", "45", "A;rm", "-rf x", "$(touch", witness + ")"}));
  EXPECT_FALSE(std::filesystem::exists(witness));  // no shell anywhere
  auto has = [&](const std::string& line) {
    return std::find(report.begin(), report.end(), line) != report.end();
  };
  EXPECT_TRUE(has("cwd=" + Native("NODE2").string()));
  EXPECT_TRUE(has("timeleft=45"));  // the record as it was before the program
  EXPECT_TRUE(has("fd" + std::to_string(hostFd) + "=open"));
  EXPECT_TRUE(has("fd0=/dev/null"));

  // The program's minutes are the caller's, on the status page at once.
  EXPECT_EQ(Get(Rec(), exitinfo::TimeLeft), 77);
  EXPECT_EQ(ScreenRow(24).substr(22, 8), "77 mins ");
  EXPECT_EQ(ReadFromLine(caller, 17), "from the program|");
  ExpectTheLineWorks(caller, "");
}

TEST_F(RunProgramLinuxTest, ADescriptorCallerWithTheLinkKeptOpen) {
  int caller = SocketCaller();
  Call("fd:" + std::to_string(hostFd));
  HelperDoes();
  WriteLn("before");
  RunProgram(std::string(ZURO_EXEC_HELPER) + " *H");
  EXPECT_EQ(ReadFromLine(caller, 8), "before\r\n");
  EXPECT_EQ(Get(Rec(), exitinfo::TimeLeft), 77);
  ExpectTheLineWorks(caller, "");
}

TEST_F(RunProgramLinuxTest, ALoopbackCallerKeepsItsConnection) {
  const LoopbackPort port = BindLoopback();
  int listener = port.fd;
  ASSERT_GE(listener, 0);
  fds.push_back(listener);
  Call(port.Setting());
  int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(caller, 0);
  fds.push_back(caller);
  HelperDoes();
  // The caller types while the program runs; the keys wait for the door.
  setenv("EXEC_HELPER_SEND", "x", 1);
  ASSERT_EQ(write(caller, "ab", 2), 2);
  RunProgram(std::string(ZURO_EXEC_HELPER) + " *T");
  EXPECT_EQ(Get(Rec(), exitinfo::TimeLeft), 77);
  pollfd another{listener, POLLIN, 0};
  EXPECT_EQ(poll(&another, 1, 0), 0);  // the same connection, no second one
  ExpectTheLineWorks(caller, "ab");
}

}  // namespace
}  // namespace zuro::test
