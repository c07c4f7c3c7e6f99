#include "kit/life_cycle.h"

#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/display/node_message.h"
#include "kit/door_device.h"
#include "kit/hotkeys.h"
#include "kit/link/com.h"
#include "kit/output/local_console.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/session/language_choice.h"
#include "kit/util/module_state.h"
#include "kit/util/multitasker.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

ModuleState<LifeCycleState> state;

LifeCycleState& OwnLifeCycle() { return *state; }

const CallState& Call() { return CallStateOf(); }

std::string Hex4(uint16_t value) {
  return ByteToHex(static_cast<uint8_t>(value >> 8)) +
         ByteToHex(static_cast<uint8_t>(value & 0xFF));
}

// A separator of the program's path. On a node the program may lie outside every mapped
// drive, and then its path comes back in native form with "/" between the components.
bool IsPathSeparator(char ch) { return ch == '\\' || ch == '/'; }

}  // namespace

const LifeCycleState& LifeCycleStateOf() { return state.View(); }

void SetDoorTitle(std::string_view title) { OwnLifeCycle().DoorTitle = Cut(title, 80); }

void ConnectModules() { SetClearScreenHook(ShowNodeMessage); }

std::string RuntimeErrorText(const ExitState& how) {
  return "Runtime error " + std::to_string(how.exitCode) + " at " + Hex4(how.faultSegment) + ":" +
         Hex4(how.faultOffset) + " within door, back to the BBS.";
}

void DoorInit() {
  // The exit handler is registered by RunDoor, which runs the door under it.

  std::string program = DosFullPath(DosProgramPath());
  while (!program.empty() && !IsPathSeparator(program.back())) program.pop_back();
  SetCallDirectories(Cut(program, kMaxText), Cut(DosGetCurrentDir(), 80));

  // A clear screen reaches the message another node left through a hook, as the sysop's
  // keys reach the hotkey handlers.
  ConnectModules();
  BindDefaultHotkeys();
  SetHotkeysEnabled(true);

  SetIdleTimerOn(true);
  SetTimeFrozen(false);
  SetComPortNumber(0);
  SetNodeNumber(1);
}

void DoorStart() {
  const CallState& call = Call();
  // Meant to run once. A second call must not zero the caller's record that the first
  // one read, or the exit handler would have nothing to hand back to the host.
  if (call.SessionStarted) return;

  // No Ctrl-Break test as on a PC console: the sysop's terminal is in raw mode, so Ctrl-C
  // is an ordinary key, and the host's signals only set the stop flag. Nothing of an
  // earlier start counts: the caller sees the output, no host file has been read, and the
  // sysop's status keys work.
  SetRemoteOff(false);
  ForgetHostConfig();
  ForgetExitInfo();
  SetStatusFrozen(false);

  // Where a multi-line host leaves the caller's record; LoadHostConfig moves it to the
  // system directory on a single-line host.
  SetExitInfoPath(Cut(DosFullPath(call.StartDir + "EXITINFO.BBS"), kMaxText));

  // Every record starts empty, so a host file that is missing or short leaves zeros and
  // nothing stale; the host's configuration starts from what a host without CONFIG.RA
  // would need (the door's own log, readable status colours).
  ClearExitInfo();
  ClearHostRecords();
  PresetHostConfig();

  // Until the caller's record says otherwise the kit assumes an ANSI terminal.
  SetCallerTerminal(true, call.AvatarOn);

  // Ends the program when there is no usable host.
  DetectHost();

  // The console writes straight into screen memory, and waits for the retrace, only as
  // the sysop set the host up, and never under a multitasker that keeps its own screens.
  Console().DirectVideo = Get(HostConfig(), hostcfg::DirectVideo) && !DesqviewPresent();
  Console().CheckSnow = Get(HostConfig(), hostcfg::SnowCheck);

  // From here on keys come through the door's poll, output reaches the caller, and every
  // way out hands the caller's record back to the host.
  MarkSessionStarted();

  // A clean local screen in light grey, the colour the caller's terminal starts in, so
  // the first colour the door asks for is sent.
  Console().TextAttr = 7;
  NoteColourSent(7);
  crt::ClrScr();

  // The caller's record and the drop files are there only where a host was found.
  if (HostConfigStateOf().HostFound) {
    ReadExitInfo();
    ReadDropFiles();
  }

  // Now that the log and the node's number are known: a host tree whose locks do not
  // keep the nodes apart is worth one line to the sysop.
  ReportLockingTrouble();

  // The caller's language, and in it the notices the caller gets when the sysop goes to
  // the shell and comes back.
  LoadLanguage();
  SetShellPrompts(Cut("\r\n" + LangPrompt(72) + "\r\n", kMaxText),
                  Cut("\r\n" + LangPrompt(73) + "\r\n", kMaxText));

  // A local call, or a record without a caller, keeps the link closed.
  SetLocalMode(Get(ExitInfo(), exitinfo::Baud) == 0);
  ComOpen();

  // From here on every write reaches the caller and the local screen.
  InstallDoorDevice();

  // The first reading of the clock, and the carrier test.
  DoorTick();

  // The status page the host was showing, drawn now on the sysop's screen.
  RedrawStatusLine();

  // The kit's own warnings of the caller's last minutes and of inactivity, until the
  // door puts its own in their place.
  SetMinuteHook(DefaultMinuteHook);
  SetIdleHook(DefaultIdleHook);

  // What the who-is-online display shows for this node while the door runs.
  SetUserDoes(std::string("Using a door created with ") + kKitVersionText);

  // Only now the caller's own terminal, as the record gives it: everything before went
  // out as for an ANSI terminal.
  SetCallerTerminal((Get(ExitInfo(), exitinfo::Attribute) & 0x08) != 0,
                    (Get(ExitInfo(), exitinfo::Attribute2) & 0x02) != 0);

  // The door begins on a cleared screen, on both sides.
  DoorClrScr();
}

void DoorExitHandler(const ExitState& how) {
  const CallState& call = Call();
  if (call.SessionStarted) {
    // The host gets back the page the sysop was looking at, not the "none" page that
    // only clears the status rows on the way out.
    uint8_t page = Get(ExitInfo(), exitinfo::StatusLine);
    ShowStatusLine(kStatusNone);
    SetStatusPage(page);

    if (how.exitCode > 0 && how.fault) WriteLog(RuntimeErrorText(how));

    if (ComCarrier()) {
      // What the door wrote last must reach the caller before the line goes back to the
      // host. The buffer goes through the device's own output without a poll, so a
      // minute falling due now cannot end the program before the record is written.
      TextStream& out = StdOut();
      if (out.mode == StreamMode::Output && out.bufPos > 0) {
        if (DoorDeviceInstalled())
          DeviceOutput(out);
        else if (out.flush)
          out.flush(out);
      }
      ComWaitSent();
    }

    if (!call.LocalMode) ComDeinit();
    CloseLanguage();
    // Ends the program here when the record was never read or cannot be written.
    WriteExitInfo();
    RestoreConsoleStreams();
    ClearUserDoes();
  }
  crt::NoSound();
  // Back where the door was started, unless it is still there.
  if (!call.StartDirAsFound.empty() && DosGetCurrentDir() != call.StartDirAsFound)
    DosChangeDir(call.StartDirAsFound);
}

int RunDoor(void (*doorMain)()) {
  return RunProgram(
      [doorMain] {
        DoorInit();
        if (doorMain) doorMain();
      },
      DoorExitHandler);
}

}  // namespace zuro
