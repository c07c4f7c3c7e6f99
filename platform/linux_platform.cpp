#include "platform/linux_platform.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/bios_linux.h"
#include "platform/clock_linux.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/every_step.h"
#include "platform/fossil_linux.h"
#include "platform/keyboard_linux.h"
#include "platform/multitasker_linux.h"
#include "platform/program_end.h"
#include "platform/program_runner_linux.h"
#include "platform/screen_file.h"
#include "platform/sysop_report.h"
#include "platform/terminal_view.h"

namespace zuro {

namespace {

// What answers when a driver could not be made: no FOSSIL driver (the kit then says so
// and ends).
class AbsentFossil : public FossilDriver {
 public:
  uint16_t Init(uint16_t) override { return 0; }
  void Deinit(uint16_t) override {}
  uint16_t Status(uint16_t) override { return 0; }
  void Transmit(uint16_t, uint8_t) override {}
  uint8_t Receive(uint16_t) override { return 0; }
  void SetDtr(uint16_t, bool) override {}
  void PurgeOutput(uint16_t) override {}
  void Break(uint16_t, bool) override {}
};

// The sysop's terminal goes through four states. With no port configured that may lead
// to it, it is taken at start when there is one (Active) or there is none (None). With a
// stdio port configured, or a port whose descriptor or device is that terminal, the
// controlling terminal may be the caller's line, but only a remote call opens that port:
// the terminal waits (Pending) and is taken at the first use of the keyboard or the
// screen, which comes after the door has opened its line or found the call local; when
// such a port opens first, it is given up (GivenUp) untouched.
enum class Sysop { None, Pending, Active, GivenUp };

struct LinuxServices;
bool TakeTerminal(LinuxServices& s);
bool TakePendingTerminal(LinuxServices& s);

class SysopView : public ScreenView {
 public:
  explicit SysopView(LinuxServices& s) : s_(s) {}
  void Refresh() override;
  void Suspend() override;
  void Resume() override;
  void Restore() override;
  uint64_t RedrawOwedInUs() override;

 private:
  LinuxServices& s_;
};

class SysopKeyboard : public Keyboard {
 public:
  explicit SysopKeyboard(LinuxServices& s) : s_(s) {}
  ZURO_EVERY_STEP bool KeyPressed() override { return Current().KeyPressed(); }
  uint8_t ReadKey() override { return Current().ReadKey(); }
  ZURO_EVERY_STEP void AddPollFds(std::vector<pollfd>& fds) override { Current().AddPollFds(fds); }

 private:
  Keyboard& Current();
  LinuxServices& s_;
};

// Programs run with the sysop's terminal once it is taken, with none otherwise.
class SysopPrograms : public ProgramRunner {
 public:
  explicit SysopPrograms(LinuxServices& s) : s_(s) {}
  int Run(const std::string& path, const std::vector<std::string>& arguments) override;

 private:
  LinuxServices& s_;
};

struct LinuxServices {
  int ttyFd = -1;
  Sysop sysop = Sysop::None;
  std::unique_ptr<TerminalView> terminal;      // the sysop's terminal, once taken
  std::unique_ptr<LinuxKeyboard> ttyKeyboard;  // ... and its keyboard
  LinuxKeyboard noKeyboard{-1, nullptr};       // a node without one
  SysopView view{*this};
  SysopKeyboard keyboard{*this};
  std::unique_ptr<ScreenFile> screenFile;
  std::unique_ptr<LinuxBios> bios;
  std::unique_ptr<LinuxClock> clock;
  std::unique_ptr<FossilDriver> fossil;
  std::unique_ptr<LinuxMultitasker> multitasker;
  std::unique_ptr<ProgramRunner> ttyPrograms;  // with the sysop's terminal, once taken
  std::unique_ptr<ProgramRunner> noPrograms;
  std::unique_ptr<ProgramRunner> programs;
  Platform platform;
};

// Made once and kept to the very end of the process: the view must still be there when
// the exit-time restore runs, after every static object may already be gone.
LinuxServices* services = nullptr;

// The controlling terminal, when the door has one and runs in its foreground (a door
// started in the background must not take the terminal from the shell in front of it).
int OpenControllingTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the console says goes to standard error while nobody sees the console; the
// sysop's reports wait while the door's screen is on the terminal.
void NoTerminal(LinuxServices& s, Sysop state) {
  if (s.ttyFd >= 0) close(s.ttyFd);
  s.ttyFd = -1;
  s.sysop = state;
  MirrorConsole(true);
  HoldSysopReports(false);
}

// Asked at every wake and every look at the keyboard; the terminal is taken once at most,
// so the taking stays out of the way of the look.
ZURO_EVERY_STEP bool TakeTerminal(LinuxServices& s) {
  if (s.sysop != Sysop::Pending) [[likely]]
    return s.sysop == Sysop::Active;
  return TakePendingTerminal(s);
}

ZURO_SELDOM bool TakePendingTerminal(LinuxServices& s) {
  auto terminal = std::make_unique<TerminalView>(s.ttyFd);
  terminal->SetPlainTextOnRestore(true);
  if (!terminal->Start()) {
    NoTerminal(s, Sysop::None);
    return false;
  }
  s.terminal = std::move(terminal);
  s.ttyKeyboard = std::make_unique<LinuxKeyboard>(s.ttyFd, s.terminal.get());
  s.ttyPrograms = MakeLinuxProgramRunner(s.terminal.get(), s.ttyFd);
  RestoreTerminalOnExit(s.terminal.get());
  s.sysop = Sysop::Active;
  MirrorConsole(false);
  HoldSysopReports(true);
  // The door's screen is 80x25: on a smaller terminal the rest is cut off, the status
  // rows first. Told once the terminal is back, below the door's last lines.
  winsize ws{};
  if (ioctl(s.ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      (ws.ws_col < kScreenColumns || ws.ws_row < kScreenRows))
    SysopReport("the sysop's terminal is " + std::to_string(ws.ws_col) + "x" +
                std::to_string(ws.ws_row) + ", smaller than the door's " +
                std::to_string(kScreenColumns) + "x" + std::to_string(kScreenRows) +
                " screen: only its top left part was shown");
  return true;
}

// A port has opened. When it is a stdio port, or its line is the terminal the sysop's
// console would be drawn on, that terminal is the caller's: nothing of the sysop's screen
// may reach it, and nothing typed on it may be a sysop's key.
void LineOpened(LinuxServices& s, int in, int out, bool stdio) {
  if (!stdio && !LeadsToTerminal(in, s.ttyFd) && !LeadsToTerminal(out, s.ttyFd)) return;
  if (s.sysop == Sysop::Active) {
    // Not expected (the terminal is taken only after the line is decided), but should it
    // happen the caller must not receive the sysop's screen.
    s.terminal->SetPlainTextOnRestore(false);
    s.terminal->Restore();
    RestoreTerminalOnExit(nullptr);
    s.ttyKeyboard.reset();
    s.ttyPrograms.reset();
  }
  if (s.sysop == Sysop::Pending || s.sysop == Sysop::Active) NoTerminal(s, Sysop::GivenUp);
  // A host that runs doors on a pty hands over standard error on the same line.
  struct stat err {};
  if (fstat(2, &err) != 0) return;
  for (int fd : {in, out}) {
    struct stat st {};
    if (fstat(fd, &st) != 0) continue;
    if (SameDevice(err, st)) StderrIsCallersLine();
  }
}

ZURO_EVERY_STEP void SysopView::Refresh() {
  if (TakeTerminal(s_)) s_.terminal->Refresh();
}
void SysopView::Suspend() {
  if (s_.sysop == Sysop::Active) s_.terminal->Suspend();
}
void SysopView::Resume() {
  if (s_.sysop == Sysop::Active) s_.terminal->Resume();
}
void SysopView::Restore() {
  if (s_.sysop == Sysop::Active) s_.terminal->Restore();
}
ZURO_EVERY_STEP uint64_t SysopView::RedrawOwedInUs() {
  return s_.sysop == Sysop::Active ? s_.terminal->RedrawOwedInUs() : 0;
}

int SysopPrograms::Run(const std::string& path, const std::vector<std::string>& arguments) {
  ProgramRunner* runner =
      TakeTerminal(s_) && s_.ttyPrograms ? s_.ttyPrograms.get() : s_.noPrograms.get();
  return runner ? runner->Run(path, arguments) : -1;
}

Keyboard& SysopKeyboard::Current() {
  if (TakeTerminal(s_) && s_.ttyKeyboard) return *s_.ttyKeyboard;
  return s_.noKeyboard;
}

void Warn(const std::string& text) {
  // Standard error may be the caller's line on a host that runs doors on a pty.
  if (!FossilUsesStdio()) SysopReport(text);
}

}  // namespace

void InstallLinuxPlatform() {
  if (services) {
    InstallPlatform(services->platform);
    return;
  }
  // The start gives way to nodes already showing, until the door's first wait.
  const bool onStartingSlice = SetOwnTimeSlice(kStartingTimeSliceNs);
  auto* s = new LinuxServices;

  // The live screen file first, so that the terminal's first frame and the file agree.
  std::string screenPath = GetEnv("ZURO_SCREEN");
  if (!screenPath.empty()) {
    std::string error;
    s->screenFile = ScreenFile::Open(screenPath, &error);
    if (s->screenFile)
      UseScreenMemory(s->screenFile->Memory());
    else
      Warn("ZURO_SCREEN " + screenPath + ": " + error);
  }

  s->ttyFd = OpenControllingTerminal();
  if (s->ttyFd < 0) {
    NoTerminal(*s, Sysop::None);
  } else {
    s->sysop = Sysop::Pending;
    MirrorConsole(true);
    if (!FossilMayUseTerminal(s->ttyFd)) TakeTerminal(*s);
  }
  for (const std::string& problem : DriveMapProblems()) Warn("ZURO_DRIVES: " + problem);

  s->bios = std::make_unique<LinuxBios>();
  s->clock = std::make_unique<LinuxClock>();
  LinuxFossilOptions fossilOptions;
  fossilOptions.onLineOpen = [s](int in, int out, bool stdio) { LineOpened(*s, in, out, stdio); };
  s->fossil = MakeLinuxFossilDriver(fossilOptions);
  if (!s->fossil) s->fossil = std::make_unique<AbsentFossil>();
  s->multitasker = std::make_unique<LinuxMultitasker>(s->bios.get());
  if (onStartingSlice) s->multitasker->StartingOnALongSlice();
  s->noPrograms = MakeLinuxProgramRunner(nullptr, -1);
  s->programs = std::make_unique<SysopPrograms>(*s);

  s->platform.bios = s->bios.get();
  s->platform.clock = s->clock.get();
  s->platform.keyboard = &s->keyboard;
  s->platform.fossil = s->fossil.get();
  s->platform.multitasker = s->multitasker.get();
  s->platform.programs = s->programs.get();
  s->platform.view = &s->view;
  services = s;

  InstallSignalFlags();
  InstallPlatform(s->platform);
}

void RestoreLinuxTerminal() {
  if (services) services->view.Restore();
  // What waited for the terminal goes out now, below the door's last screen lines.
  HoldSysopReports(false);
}

}  // namespace zuro
