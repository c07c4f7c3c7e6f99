// The sysop's shell on a real sysop's terminal: a kit session in a process whose
// controlling terminal is a pseudo-terminal the test reads and types on, with a remote
// caller on a socket and our own helper program as the command interpreter. Alt-J is
// typed on the terminal as a sysop types it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/kit.h"
#include "kit/life_cycle.h"
#include "kit/link/com.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/linux_platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"
#include "tests/platform/terminal_view_pty.h"
#include "tests/support/fresh_start.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"
#include "tools/lib/host_tree.h"

namespace zuro {
namespace {

namespace fs = std::filesystem;
using test::Writable;

const std::string kLeave = "\r\nThe sysop has left for a moment.\r\n";
const std::string kReturn = "\r\nThe sysop is back.\r\n";
const std::string kShellPrompt = "helper-shell> ";

// The local screen as the sysop sees it: every cell, the cursor, window and colour.
struct LocalScreen {
  std::string cells;
  ConsoleState console;
  static LocalScreen Now() {
    return {std::string(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes), Console()};
  }
  void Put() const {
    std::memcpy(ScreenMemory(), cells.data(), kScreenBytes);
    Console() = console;
  }
  bool operator==(const LocalScreen& o) const {
    return cells == o.cells && console.cursorColumn == o.console.cursorColumn &&
           console.cursorRow == o.console.cursorRow && console.TextAttr == o.console.TextAttr &&
           console.windowTop == o.console.windowTop &&
           console.windowBottom == o.console.windowBottom;
  }
};

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The door's session on the node, a screen of its own, then polls until the sysop's
// shell has come and gone: 0, or the number of the first check that failed.
int SessionChecks(const fs::path& report, const std::string& ttyName) {
  DoorInit();
  DoorStart();
  Writable(ExternalProgramStateOf()).ShellLeavePrompt = kLeave;
  Writable(ExternalProgramStateOf()).ShellReturnPrompt = kReturn;
  WriteLn("The door's own screen, line one");
  Write("\x1b[1;33mand a yellow line two");
  if (StatusPage() != 1) return 11;

  LocalScreen before = LocalScreen::Now();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(report)) {
    if (std::chrono::steady_clock::now() > deadline) return 12;
    DoorPoll();
    P().multitasker->ReleaseTimeSlice();
  }
  LocalScreen after = LocalScreen::Now();
  for (int i = 0; i < 20; ++i) {  // let the terminal show it
    DoorPoll();
    P().multitasker->ReleaseTimeSlice();
  }

  // What the notices alone do to the screen from before: the same pipeline writes
  // them again, the caller's side switched off.
  LocalScreen shown = LocalScreen::Now();
  before.Put();
  SetRemoteOff(true);
  Write(kLeave);
  Write(kReturn);
  SetRemoteOff(false);
  LocalScreen expected = LocalScreen::Now();
  shown.Put();
  if (!(after == expected)) return 13;
  if (StatusPage() != 1) return 14;

  std::vector<std::string> lines = ReadLines(report);
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  // The terminal, opened again by the name the door had it under.
  if (!(has("fd0=" + ttyName) || has("fd0=/dev/tty")) ||
      !(has("fd1=" + ttyName) || has("fd1=/dev/tty")))
    return 15;
  if (!has("tty0=1") || !has("canon0=1")) return 16;  // the terminal in its normal mode
  if (!has("line=exit")) return 17;
  // The door keeps the caller and carries on.
  WriteLn("Still here");
  ComWaitSent();  // as a door's exit drain does: the text has left before the door goes
  RestoreLinuxTerminal();
  return 0;
}

// The door's side, in the child, on the node's settings. The exit code names the first
// check that failed.
int DoorSide(const NodeTree& tree, int line, const fs::path& report, const std::string& ttyName) {
  if (chdir(tree.startDir.c_str()) != 0) return 10;
  setenv("ZURO_DRIVES", tree.drives.c_str(), 1);
  setenv("RA", tree.raDir.c_str(), 1);
  setenv("ZURO_COM2", ("fd:" + std::to_string(line)).c_str(), 1);
  unsetenv("ZURO_SCREEN");
  setenv("COMSPEC", ZURO_EXEC_HELPER, 1);
  setenv("EXEC_HELPER_SAY", kShellPrompt.c_str(), 1);
  setenv("EXEC_HELPER_READ_LINE", "1", 1);
  setenv("EXEC_HELPER_REPORT", report.c_str(), 1);
  test::FreshKitAndPlatform();
  InstallLinuxPlatform();
  // A check that fails gives its number; an end of the door gives 30 and its exit code.
  int failed = 0;
  std::optional<ExitState> end = test::EndOf([&] { failed = SessionChecks(report, ttyName); });
  return end ? 30 + end->exitCode : failed;
}

TEST(SysopShellPtyTest, AltJOnTheSysopsTerminal) {
  char pattern[] = "/tmp/zuro-shell-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  NodeOptions options;
  options.dir = dir / "node";
  options.local = false;
  options.comPort = 2;
  options.statusLine = 1;
  NodeTree tree;
  std::string error;
  ASSERT_TRUE(MakeNodeTree(options, tree, error)) << error;
  fs::path report = dir / "report.txt";

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  pty.StartReading();
  std::string slave = pty.SlaveName();

  pid_t child = fork();
  if (child == 0) {
    if (!pty.BecomeControllingTerminal()) _exit(1);
    close(pair[0]);
    _exit(DoorSide(tree, pair[1], report, slave));
  }
  ASSERT_GT(child, 0);
  close(pair[1]);
  int caller = pair[0];

  // The sysop sees the door's screen and presses Alt-J.
  EXPECT_TRUE(pty.WaitFor("and a yellow line two"));
  pty.Take();
  pty.Type("\x1bj");
  // The terminal steps aside for the shell, which has it in its normal mode.
  EXPECT_TRUE(pty.WaitFor("\x1b[?1049l"));
  EXPECT_TRUE(pty.WaitFor(kShellPrompt));
  std::string duringShell = pty.Take();
  EXPECT_EQ(duringShell.find("\x1b[?1049h"), std::string::npos);
  pty.Type("exit\n");
  // ... and comes back with the door's screen drawn again, status line and all (only the
  // cells that differ from the cleared screen: a blank may part the words).
  EXPECT_TRUE(pty.WaitFor("\x1b[?1049h"));
  EXPECT_TRUE(pty.WaitFor("yellow"));
  EXPECT_TRUE(pty.WaitFor("Smith"));

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The caller heard the sysop leave and come back, and got the rest of the show.
  std::string heard;
  char buf[4096];
  for (;;) {
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    ssize_t n = read(caller, buf, sizeof buf);
    if (n <= 0) break;
    heard.append(buf, static_cast<size_t>(n));
  }
  size_t leave = heard.find(kLeave);
  size_t back = heard.find(kReturn);
  EXPECT_NE(leave, std::string::npos);
  EXPECT_NE(back, std::string::npos);
  EXPECT_LT(leave, back);
  EXPECT_NE(heard.find("Still here", back), std::string::npos);
  close(caller);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zuro
