#include "kit/console/external_programs.h"

#include <algorithm>
#include <utility>

#include "kit/console/keyboard_poll.h"
#include "kit/console/screen_region.h"
#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/link/com.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
ModuleState<ExternalProgramState> ownExternalProgramState;

ExternalProgramState& OwnPrograms() { return *ownExternalProgramState; }
}  // namespace

const ExternalProgramState& ExternalProgramStateOf() { return ownExternalProgramState.View(); }

namespace {

constexpr size_t kMaxCommand = 255;
constexpr size_t kMaxReplacement = 40;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Who put a character of the command text there.
enum class Origin : uint8_t { Command, StarCode, Caller };

// The command text as it is expanded: every character knows whether a star code put it
// there, so the caller's data is never split into more than the one piece it stands for,
// and never names the program.
struct MarkedText {
  std::string text;
  std::vector<Origin> origin;

  void Replace(size_t at, size_t count, const std::string& with, Origin by) {
    text.replace(at, count, with);
    origin.erase(origin.begin() + static_cast<long>(at),
                 origin.begin() + static_cast<long>(at + count));
    origin.insert(origin.begin() + static_cast<long>(at), with.size(), by);
    if (text.size() > kMaxCommand) {
      text.resize(kMaxCommand);
      origin.resize(kMaxCommand);
    }
  }
  bool SplitsHere(size_t i) const { return IsBlank(text[i]) && origin[i] == Origin::Command; }
  bool CallersIn(size_t from, size_t to) const {
    return std::find(origin.begin() + static_cast<long>(from),
                     origin.begin() + static_cast<long>(to),
                     Origin::Caller) != origin.begin() + static_cast<long>(to);
  }
};

// The caller's name as a program may be given it: a NUL, which no argument can hold,
// is left out rather than cutting the name there.
std::string CallersName() {
  std::string name = Get(ExitInfo(), exitinfo::UserName);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return name;
}

// UserName up to its first blank, and after it; a name of one word is both.
std::string FirstName(const std::string& name) {
  size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}
std::string LastName(const std::string& name) {
  size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(blank + 1);
}

// The replacement of code (upper case), who it comes from, and its run flag; false when
// code is none of ours.
bool Replacement(char code, std::string& with, Origin& by, ExpandedCommand& flags) {
  const ExitInfoRecord& rec = ExitInfo();
  with.clear();
  by = code == 'F' || code == 'L' ? Origin::Caller : Origin::StarCode;
  switch (code) {
    case 'B': with = LongToStr(Get(rec, exitinfo::Baud)); break;
    // A path cut short would name some other program or none: the interpreter's path
    // is put in whole.
    case 'C': with = CommandInterpreter(); return true;
    case 'F': with = FirstName(CallersName()); break;
    case 'L': with = LastName(CallersName()); break;
    case 'G': with = CallStateOf().AnsiOn ? "1" : "0"; break;
    case 'N': with = LongToStr(CallStateOf().NodeNumber); break;
    case 'P': with = LongToStr(CallStateOf().ComPortNumber); break;
    case 'R': with = LongToStr(Get(rec, exitinfo::UserRecord)); break;
    case 'T': with = LongToStr(Get(rec, exitinfo::TimeLeft)); break;
    case 'H': flags.keepLink = true; break;
    case 'M': flags.useHook = true; break;
    case '#': flags.dropChat = true; break;
    case '!':
    case '0':
    case '1':
    case 'A':
    case 'D': break;
    default: return false;
  }
  with = Cut(with, kMaxReplacement);
  return true;
}

// The door's way back: a directory it cannot change to is a run-time fault, with the
// DOS error as its number.
void ChangeDirOrFault(const std::string& dir) {
  uint16_t err = DosChangeDir(dir);
  if (err != doserr::kOk) RunError(err);
}

}  // namespace

std::string CommandInterpreter() {
  // COMSPEC is what a DOS host sets; a Linux host rarely does, and then the sysop's own
  // login shell is the interpreter they expect.
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string value = GetEnv(name);
    if (!value.empty()) return value;
  }
  return "/bin/sh";
}

ExpandedCommand ExpandCommand(std::string_view command) {
  ExpandedCommand out;
  MarkedText m;
  m.text = Cut(command, kMaxCommand);
  m.origin.assign(m.text.size(), Origin::Command);

  // Scanned once from the left; what a code put in is passed over, so a "*" in a
  // caller's name is never a code.
  size_t i = 0;
  std::string with;
  Origin by = Origin::StarCode;
  while (i + 1 < m.text.size()) {
    if (m.text[i] == '*' && Replacement(UpCaseChar(m.text[i + 1]), with, by, out)) {
      m.Replace(i, 2, with, by);
      i += with.size();
      continue;
    }
    ++i;
  }

  // The program's path up to the first blank, the parameter text after the one
  // character that follows it.
  size_t at = 0;
  while (at < m.text.size() && m.SplitsHere(at)) ++at;
  size_t end = at;
  while (end < m.text.size() && !m.SplitsHere(end)) ++end;
  // A program named by the caller's name ("*F ..." from a careless command) is no
  // program the sysop chose: nothing runs.
  if (!m.CallersIn(at, end)) out.path = m.text.substr(at, end - at);
  size_t from = end < m.text.size() ? end + 1 : end;
  out.parameters = m.text.substr(from);

  for (size_t p = from; p < m.text.size();) {
    while (p < m.text.size() && m.SplitsHere(p)) ++p;
    size_t start = p;
    while (p < m.text.size() && !m.SplitsHere(p)) ++p;
    if (p > start) out.arguments.push_back(m.text.substr(start, p - start));
  }
  return out;
}

void SetExecHook(ExecHookFn hook) { OwnPrograms().ExecHook = hook; }

void SetShellPrompts(std::string_view leave, std::string_view back) {
  OwnPrograms().ShellLeavePrompt = leave;
  OwnPrograms().ShellReturnPrompt = back;
}

void RunProgram(const std::string& command) {
  ExpandedCommand cmd = ExpandCommand(command);
  bool timeFrozen = TickStateOf().TimeFrozen;
  SetTimeFrozen(true);
  // The program reads the caller's minutes, security and flags from the record.
  WriteExitInfo();
  ShowStatusLine(kStatusNone);

  std::string returnDir = DosGetCurrentDir();
  ChangeDirOrFault(CallStateOf().StartDirAsFound);
  UpdateUserOn();

  // A DOS door shrinks its memory block here to make room for the program; on Linux the
  // program gets a process of its own and there is nothing to give back.

  // The door waits for the program: what it wrote goes to the caller first, before the
  // program writes to a line it keeps open.
  if (cmd.keepLink)
    ComFlush();
  else
    ComDeinit();

  ExecHookFn hook = OwnPrograms().ExecHook;
  if (cmd.useHook && hook) {
    hook(cmd.path, cmd.parameters);
  } else if (!cmd.path.empty() && P().programs) {
    // A program that cannot be started is not reported: the door carries on at once.
    std::string native = DosToNative(cmd.path);
    if (!native.empty()) P().programs->Run(native, cmd.arguments);
  }

  // A fresh reading of the clock, taken while the time is still frozen: the minutes the
  // sysop spent in a shell are not the caller's, and neither is the silence meanwhile.
  CountTicks();

  ComOpen();
  RestartIdleTimer();
  ChangeDirOrFault(returnDir);

  // Whatever the program changed in the record (minutes, security, flags) is taken over.
  ReadExitInfo();
  if (cmd.dropChat) DropChatRequest();
  RedrawStatusLine();
  SetTimeFrozen(timeFrozen);
  UpdateUserOn();
}

void SysopShell() {
  bool remoteOff = LinkStateOf().RemoteOff;
  SetRemoteOff(false);  // the caller must hear that the sysop has gone
  Write(OwnPrograms().ShellLeavePrompt);

  std::unique_ptr<SavedScreenRegion> screen = SaveScreenRegion(1, 1, 80, 25);
  ShowStatusLine(kStatusNone);
  crt::ClrScr();  // the caller's screen stays as it is
  RunProgram(Get(HostConfig(), hostcfg::ShellSwap) ? "*C*M" : "*C");
  RestoreScreenRegion(std::move(screen));

  Write(OwnPrograms().ShellReturnPrompt);
  SetRemoteOff(remoteOff);
}

}  // namespace zuro
