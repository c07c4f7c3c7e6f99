#include "platform/linux_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/bios_linux.h"
#include "platform/clock_linux.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/fossil_linux.h"
#include "platform/keyboard_linux.h"
#include "platform/multitasker_linux.h"
#include "platform/program_end.h"
#include "platform/program_runner_linux.h"
#include "platform/screen_file.h"
#include "platform/terminal_view.h"

namespace zuro {

namespace {

// What answers when a driver or a runner could not be made: no FOSSIL driver (the kit
// then says so and ends), and no program that can be started.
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

class NoPrograms : public ProgramRunner {
 public:
  int Run(const std::string&, const std::vector<std::string>&) override { return -1; }
};

struct LinuxServices {
  int ttyFd = -1;
  std::unique_ptr<TerminalView> terminal;  // the sysop's terminal, when there is one
  std::unique_ptr<ScreenView> noView;      // otherwise
  std::unique_ptr<ScreenFile> screenFile;
  std::unique_ptr<LinuxBios> bios;
  std::unique_ptr<LinuxClock> clock;
  std::unique_ptr<LinuxKeyboard> keyboard;
  std::unique_ptr<FossilDriver> fossil;
  std::unique_ptr<LinuxMultitasker> multitasker;
  std::unique_ptr<ProgramRunner> programs;
  Platform platform;
};

// Made once and kept to the very end of the process: the view must still be there when
// the exit-time restore runs, after every static object may already be gone.
LinuxServices* services = nullptr;

// The sysop's terminal: the controlling terminal, when the door has one, it is not the
// caller's line, and the door runs in its foreground (a door started in the background
// must not take the terminal from the shell in front of it).
int OpenSysopTerminal() {
  if (FossilUsesStdio()) return -1;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

void Warn(const std::string& text) {
  // Standard error may be the caller's line on a host that runs doors on a pty.
  if (!FossilUsesStdio()) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void InstallLinuxPlatform() {
  if (services) {
    InstallPlatform(services->platform);
    return;
  }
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

  ScreenView* view = nullptr;
  s->ttyFd = OpenSysopTerminal();
  if (s->ttyFd >= 0) {
    s->terminal = std::make_unique<TerminalView>(s->ttyFd);
    s->terminal->SetPlainTextOnRestore(true);
    if (s->terminal->Start()) {
      view = s->terminal.get();
      RestoreTerminalOnExit(s->terminal.get());
    } else {
      s->terminal.reset();
      close(s->ttyFd);
      s->ttyFd = -1;
    }
  }
  if (!view) {
    s->noView = MakeNoScreenView();
    view = s->noView.get();
  }

  s->bios = std::make_unique<LinuxBios>();
  s->clock = std::make_unique<LinuxClock>();
  s->keyboard = std::make_unique<LinuxKeyboard>(s->ttyFd, s->terminal ? view : nullptr);
  s->fossil = MakeLinuxFossilDriver();
  if (!s->fossil) s->fossil = std::make_unique<AbsentFossil>();
  s->multitasker = std::make_unique<LinuxMultitasker>(s->bios.get());
  s->programs = s->terminal ? MakeLinuxProgramRunner(view, s->ttyFd) : MakeLinuxProgramRunner(nullptr, -1);
  if (!s->programs) s->programs = std::make_unique<NoPrograms>();

  s->platform.bios = s->bios.get();
  s->platform.clock = s->clock.get();
  s->platform.keyboard = s->keyboard.get();
  s->platform.fossil = s->fossil.get();
  s->platform.multitasker = s->multitasker.get();
  s->platform.programs = s->programs.get();
  s->platform.view = view;
  services = s;

  InstallSignalFlags();
  InstallPlatform(s->platform);
}

void RestoreLinuxTerminal() {
  if (services && services->terminal) services->terminal->Restore();
}

}  // namespace zuro
