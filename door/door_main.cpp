#include "door/door_main.h"

#include <cstdio>
#include <string>

#include "door/roza_config.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/life_cycle.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/host_files.h"
#include "kit/util/multitasker.h"
#include "kit/util/strings.h"
#include "platform/command_line.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/sysop_report.h"
#include "platform/text_stream.h"
#include "zuro/door.h"

namespace zuro {

namespace {

constexpr uint8_t kMagenta = 5;
constexpr uint8_t kBlankStatusPage = 8;

// The configuration is only looked for where the program lies: a ROZA.CFG in the node's
// directory belongs to some other door. The DOS error when it cannot be opened; else the
// file stays open for its reading once the session has started.
uint16_t ConfigMissing(const std::string& path, DosFile& file) {
  return DosOpen(path, DosAccess::Read, DosShare::Compatibility, file);
}

}  // namespace

void MailDoorMain(const MailScript& script) {
  const std::string configPath = CallStateOf().DoorDir + kConfigFileName;
  DosFile configFile;
  if (uint16_t error = ConfigMissing(configPath, configFile)) {
    // No session yet: this reaches the sysop's screen only, and the host gets a normal
    // return with its record untouched.
    WriteLn();
    DoorTextColor(kMagenta);
    WriteLn("Error! ROZA.CFG not found!");
    SysopReport(std::string(kConfigFileName) + " not found in " + CallStateOf().DoorDir + " (" +
                DosWhere(configPath) + "): " + DosErrorTextFor(configPath, error));
    Halt(0);
  }
  DetectMultitasker();
  DoorStart();
  SetUserDoes(kActivityText);
  SetDoorTitle(script.title);
  DoorClrScr();
  DoorGotoXY(1, 1);
  ShowStatusLine(kBlankStatusPage);
  // The show owns the screen: the sysop's status keys and hotkeys would only spoil it.
  SetStatusFrozen(true);
  SetHotkeysEnabled(false);
  WriteLog(LifeCycleStateOf().DoorTitle);
  size_t found = 0;
  const ConfigValues values = ReadRozaConfig(configFile, configPath, script.configValues, &found);
  if (found < script.configValues) {
    // Not a fault (a missing value is 0), but a show typed in black at the screen's edge
    // would look like a door that does nothing: the sysop is told why.
    const std::string file = configPath + " (" + DosWhere(configPath) + ")";
    const std::string count = std::to_string(script.configValues);
    SysopReport(file +
                (found == 0 ? " is empty: " + std::string(script.program) + " reads " + count +
                                  " values from it"
                            : " holds " + std::to_string(found) + " of the " + count + " values " +
                                  std::string(script.program) + " reads") +
                "; each missing value is 0 (column 16, row 0, black)");
  }
  const MailConfig config = ConfigFor(script, values);
  ShowMailScreen();
  PlayMailScript(script, config);
  DoorClrScr();
  // Returning ends the run as Halt(0) would (the exit handler hands the record back with
  // exit code 0), without unwinding the stack by an exception to get there.
}

std::optional<int> AnswerInfoRequest(int argc, char** argv, const MailScript& script) {
  InfoRequest request = FindInfoRequest(argc, argv);
  if (request == InfoRequest::None) return std::nullopt;
  std::string text = std::string(script.title) + ", built on " + kKitVersionText + "\n";
  if (request == InfoRequest::Help) {
    const std::string name(script.program);
    text += "\nUsage: " + name +
            " [--help | --version]\n"
            "A door for RemoteAccess 2.x hosts: it shows ROZA.ANS and types its verdict. The host\n"
            "starts it in the node's directory; any other arguments are ignored. ROZA.CFG and\n"
            "ROZA.ANS lie beside the program; the host's files are found through these settings:\n"
            "  ZURO_DRIVES  DOS drive letters for the host's paths, e.g. C=/srv/bbs\n"
            "  RA           the host's system directory with CONFIG.RA, e.g. C:\\RA\n"
            "  ZURO_COM<n>  how COM n reaches the caller: serial:DEVICE, fd:N, tcp:HOST:PORT or\n"
            "               stdio, optionally followed by ,telnet ,utf8 (or ,clocal for serial)\n"
            "  ZURO_SCREEN  a file that mirrors the sysop's screen, for screen_view\n"
            "Exit code 0, or a run-time fault number. Problems at start are also written to\n"
            "standard error. The README that comes with the door has the details.\n";
  }
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunMailProgram(void (*doorMain)()) { return kit::RunDoor(doorMain); }

}  // namespace zuro
