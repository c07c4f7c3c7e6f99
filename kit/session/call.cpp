#include "kit/session/call.h"

#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/every_step.h"

namespace zuro {

namespace {

ModuleState<CallState> call;

CallState& OwnCall() { return *call; }

}  // namespace

ZURO_EVERY_STEP const CallState& CallStateOf() { return call.View(); }

void SetCallDirectories(std::string_view doorDir, std::string_view startDirAsFound) {
  CallState& c = OwnCall();
  c.DoorDir = doorDir;
  c.StartDirAsFound = startDirAsFound;
  // The backslash is kept even on an 80-character directory: without it every host file
  // name appended to StartDir would name a file in the wrong directory.
  c.StartDir = AddBackslash(c.StartDirAsFound);
}

void SetExitInfoPath(std::string_view path) { OwnCall().ExitInfoPath = path; }
void SetComPortNumber(uint8_t port) { OwnCall().ComPortNumber = port; }
void SetNodeNumber(uint8_t node) { OwnCall().NodeNumber = node; }
void SetLocalMode(bool local) { OwnCall().LocalMode = local; }
void MarkSessionStarted() { OwnCall().SessionStarted = true; }

void SetCallerTerminal(bool ansi, bool avatar) {
  OwnCall().AnsiOn = ansi;
  OwnCall().AvatarOn = avatar;
}

}  // namespace zuro
