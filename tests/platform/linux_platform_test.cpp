#include "platform/linux_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/terminal_view.h"
#include "tests/platform/full_file_system.h"
#include "tests/platform/terminal_view_pty.h"

namespace zuro {
namespace {

void ForgetPorts() {
  for (int n = 1; n <= 99; ++n) unsetenv(("ZURO_COM" + std::to_string(n)).c_str());
}

// The platform is installed once per process, as a node does it: each case runs in a
// child of its own, in a session of its own, and reports the first check that failed
// as its exit code.
int InChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal unless the case opens one
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 200 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(LinuxPlatformTest, AHeadlessNodeGetsEveryServiceAndTheLiveScreenFile) {
  char dir[] = "/tmp/zuro-platform-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string screenPath = std::string(dir) + "/node1.scr";
  int result = InChild([&] {
    ForgetPorts();
    setenv("ZURO_SCREEN", screenPath.c_str(), 1);
    InstallLinuxPlatform();
    Platform& p = P();
    if (!p.bios || !p.clock || !p.keyboard || !p.fossil || !p.multitasker || !p.programs || !p.view)
      return 1;
    if (p.multitasker->Present() || p.bios->VideoMode() != 3) return 2;
    if (p.keyboard->KeyPressed() || p.keyboard->ReadKey() != 13) return 3;  // nobody at the console
    std::vector<pollfd> fds;
    p.keyboard->AddPollFds(fds);
    if (!fds.empty()) return 4;
    if (p.fossil->Init(0) == kFossilSignature) return 5;  // no port configured
    p.view->Refresh();
    p.multitasker->ReleaseTimeSlice();
    ResetConsole();
    crt::WriteChar('Q');
    int fd = open(screenPath.c_str(), O_RDONLY);
    char cell[2] = {};
    if (fd < 0 || pread(fd, cell, 2, 0) != 2 || cell[0] != 'Q' || cell[1] != 7) return 6;
    close(fd);
    Bios* bios = p.bios;
    InstallLinuxPlatform();  // again: the same services
    if (P().bios != bios) return 7;
    if (P().programs->Exec("/bin/true", "") != 0) return 8;
    RestoreLinuxTerminal();
    RestoreLinuxTerminal();
    return 0;
  });
  EXPECT_EQ(result, 0);
  std::filesystem::remove_all(dir);
}

TEST(LinuxPlatformTest, AScreenFileOnAFullDiskIsLeftOutWithOneMessageAndTheNodeGoesOn) {
  char dir[] = "/tmp/zuro-full-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string errors = std::string(dir) + ".err";  // outside the full file system
  int result = InChild([&] {
    if (!test::MountFullFileSystem(dir)) return 77;
    ForgetPorts();
    // A drive map some other test left behind would be reported as well.
    unsetenv("ZURO_DRIVES");
    ReloadDriveMap();
    setenv("ZURO_SCREEN", (std::string(dir) + "/node1.scr").c_str(), 1);
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 2) != 2) return 78;
    InstallLinuxPlatform();
    // The whole screen is written: the console has memory of its own behind it.
    ResetConsole();
    for (int i = 0; i < kScreenColumns * kScreenRows - 1; ++i) crt::WriteChar('Q');
    P().view->Refresh();
    if (ScreenMemory()[0] != 'Q' || ScreenMemory()[kScreenBytes - 4] != 'Q') return 1;
    return 0;
  });
  std::string said;
  if (FILE* f = std::fopen(errors.c_str(), "r")) {
    for (int c; (c = std::fgetc(f)) != EOF;) said.push_back(static_cast<char>(c));
    std::fclose(f);
  }
  std::filesystem::remove(errors);
  std::filesystem::remove_all(dir);
  if (result == 77) GTEST_SKIP() << "this machine allows no private mount of a small tmpfs";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said, std::string(program_invocation_short_name) + ": ZURO_SCREEN " + std::string(dir) +
                      "/node1.scr: " + strerror(ENOSPC) + "\n");
}

TEST(LinuxPlatformTest, TheSysopsTerminalShowsTheScreenAndTypesKeys) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  pty.StartReading();
  pid_t child = fork();
  if (child == 0) {
    if (!pty.BecomeControllingTerminal()) _exit(1);
    ForgetPorts();
    unsetenv("ZURO_SCREEN");
    ResetConsole();
    InstallLinuxPlatform();
    for (char c : std::string("Hi!\x03")) crt::WriteChar(static_cast<uint8_t>(c));
    int code = 2;
    for (int i = 0; i < 400 && code == 2; ++i) {  // a good 20 seconds of ticks at most
      P().multitasker->ReleaseTimeSlice();
      if (P().keyboard->KeyPressed()) code = 0;
    }
    if (code == 0 && (P().keyboard->ReadKey() != 0 || P().keyboard->ReadKey() != 0x3B)) code = 3;
    RestoreLinuxTerminal();
    _exit(code);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(pty.WaitFor("\x1b[?1049h"));
  EXPECT_TRUE(pty.WaitFor("Hi!♥"));
  pty.Type("\x1bOP");  // F1
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The door's last screen stays on the normal screen as plain text.
  std::string leave(TerminalRenderer::LeaveSequence());
  EXPECT_TRUE(pty.WaitFor(leave + "Hi!♥\r\n"));
}

// A host that bridges a pty to the caller: when the door's line is that terminal, the
// terminal is the caller's. A key typed there reaches the line, never the sysop's keyboard,
// and no sysop's screen is drawn on it.
TEST(LinuxPlatformTest, ALineOnTheControllingTerminalTakesNothingForTheSysop) {
  for (const char* setting : {"stdio", "fd:0", "fd:5,telnet", "serial:"}) {
    SCOPED_TRACE(setting);
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    pty.StartReading();
    pid_t child = fork();
    if (child == 0) {
      if (!pty.BecomeControllingTerminal()) _exit(1);
      for (int fd : {0, 1, 5}) dup2(pty.Slave(), fd);
      ForgetPorts();
      std::string port = setting;
      if (port == "serial:") port += pty.SlaveName();
      setenv("ZURO_COM1", port.c_str(), 1);
      unsetenv("ZURO_SCREEN");
      ResetConsole();
      InstallLinuxPlatform();
      if (P().fossil->Init(0) != kFossilSignature) _exit(2);
      for (char c : std::string("Hi!")) crt::WriteChar(static_cast<uint8_t>(c));
      P().view->Refresh();
      for (char c : std::string("ready")) P().fossil->Transmit(0, static_cast<uint8_t>(c));
      std::string received;
      int code = 3;
      for (int i = 0; i < 400 && code == 3; ++i) {  // a good 20 seconds of ticks at most
        P().multitasker->ReleaseTimeSlice();
        if (P().keyboard->KeyPressed()) code = 4;
        while ((P().fossil->Status(0) & kFossilDataReady) != 0)
          received += static_cast<char>(P().fossil->Receive(0));
        if (received.find("\x1bj") != std::string::npos) code = 0;
      }
      P().view->Refresh();
      P().fossil->Deinit(0);
      RestoreLinuxTerminal();
      _exit(code);
    }
    ASSERT_GT(child, 0);
    EXPECT_TRUE(pty.WaitFor("ready"));
    pty.Type("\x1bj");  // Alt-J as a terminal sends it
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    pty.StopReading();
    std::string drawn = pty.Take();
    EXPECT_EQ(drawn.find("\x1b[?1049h"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("Hi!"), std::string::npos) << drawn;
  }
}

// The door's screen is 80x25: a sysop on a smaller terminal is told why part of it is
// missing, once the terminal is back; a terminal of that size or larger hears nothing.
TEST(LinuxPlatformTest, ATerminalSmallerThanTheScreenIsNamed) {
  struct Case {
    unsigned short columns, rows;
    std::string warning;
  } cases[] = {
      {70, 25, "the sysop's terminal is 70x25, smaller than the door's 80x25 screen"},
      {80, 24, "the sysop's terminal is 80x24, smaller"},
      {80, 25, ""},
      {132, 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    winsize size{c.rows, c.columns, 0, 0};
    ASSERT_EQ(ioctl(pty.Slave(), TIOCSWINSZ, &size), 0);
    pty.StartReading();
    FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    pid_t child = fork();
    if (child == 0) {
      if (!pty.BecomeControllingTerminal()) _exit(1);
      dup2(fileno(err), 2);
      ForgetPorts();
      unsetenv("ZURO_SCREEN");
      ResetConsole();
      InstallLinuxPlatform();
      RestoreLinuxTerminal();
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string reported;
    rewind(err);
    for (int ch; (ch = fgetc(err)) != EOF;) reported += static_cast<char>(ch);
    fclose(err);
    if (c.warning.empty())
      EXPECT_EQ(reported, "");
    else
      EXPECT_NE(reported.find(c.warning), std::string::npos) << reported;
  }
}

TEST(LinuxPlatformTest, TheTerminalComesBackOnAWayOutThatSkipsTheRestore) {
  struct WayOut {
    const char* what;
    void (*end)();
    int signal;  // the signal that ended the child, 0 for an exit
  };
  const WayOut ways[] = {
      {"exit without the restore", [] { std::exit(0); }, 0},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"a crash", [] { raise(SIGSEGV); }, SIGSEGV},
  };
  for (const WayOut& way : ways) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    pty.StartReading();
    pid_t child = fork();
    if (child == 0) {
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);  // the crashes here are on purpose
      if (!pty.BecomeControllingTerminal()) _exit(1);
      ForgetPorts();
      unsetenv("ZURO_SCREEN");
      ResetConsole();
      InstallLinuxPlatform();
      way.end();
      _exit(2);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (way.signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << way.what;  // the signal still does what it does
      EXPECT_EQ(WTERMSIG(status), way.signal) << way.what;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << way.what;
      EXPECT_EQ(WEXITSTATUS(status), 0) << way.what;
    }
    EXPECT_TRUE(pty.WaitFor(std::string(TerminalRenderer::LeaveSequence()))) << way.what;
  }
}

}  // namespace
}  // namespace zuro
