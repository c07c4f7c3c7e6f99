#include "door/door_main.h"

#include <string>

#include "door/roza_config.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/kit.h"
#include "kit/output/screen_control.h"
#include "kit/session/host_files.h"
#include "kit/session/life_cycle.h"
#include "kit/util/door_delay.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/linux_platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

constexpr uint8_t kMagenta = 5;
constexpr uint8_t kBlankStatusPage = 8;
constexpr size_t kMaxDoorTitle = 80;

// The configuration is only looked for where the program lies: a ROZA.CFG in the node's
// directory belongs to some other door.
bool ConfigPresent(const std::string& path) {
  DosFile file;
  if (DosOpen(path, DosAccess::Read, DosShare::Compatibility, file) != doserr::kOk) return false;
  file.Close();
  return true;
}

}  // namespace

void MailDoorMain(const MailScript& script) {
  const std::string configPath = K().life.DoorDir + kConfigFileName;
  if (!ConfigPresent(configPath)) {
    // No session yet: this reaches the sysop's screen only, and the host gets a normal
    // return with its record untouched.
    WriteLn();
    DoorTextColor(kMagenta);
    WriteLn("Error! ROZA.CFG not found!");
    Halt(0);
  }
  DetectMultitasker();
  DoorStart();
  SetUserDoes(kActivityText);
  K().life.DoorTitle = Cut(script.title, kMaxDoorTitle);
  DoorClrScr();
  DoorGotoXY(1, 1);
  ShowStatusLine(kBlankStatusPage);
  // The show owns the screen: the sysop's status keys and hotkeys would only spoil it.
  K().keyboard.StatusFrozen = true;
  K().keyboard.HotkeysEnabled = false;
  WriteLog(K().life.DoorTitle);
  const MailConfig config = ConfigFor(script, ReadRozaConfig(configPath, script.configValues));
  ShowMailScreen();
  PlayMailScript(script, config);
  DoorClrScr();
  Halt(0);
}

int RunMailProgram(void (*doorMain)()) {
  // Before anything else: a host may send SIGTERM the moment the door is started, and
  // until the handlers are in place it would kill the door instead of ending it.
  HoldStopSignals();
  InstallLinuxPlatform();
  BindConsoleStreams();
  DetectMultitasker();
  int code = RunDoor(doorMain);
  RestoreLinuxTerminal();
  return code;
}

}  // namespace zuro
