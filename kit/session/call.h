// The facts of the call that every module of the kit reads: where the door and the node
// lie, whether the session has started, whether the sysop is at the console alone, the
// caller's record and port as the host left them, and the caller's terminal. They sit
// with the host's records, below everything that acts on the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

struct CallState {
  std::string DoorDir;          // where the program file lies, ends in a backslash
  std::string StartDir;         // current directory at start, ends in a backslash
  std::string StartDirAsFound;  // the same as reported, for the way back
  bool SessionStarted = false;
  bool LocalMode = false;  // Baud 0: the sysop at the console, no modem
  std::string ExitInfoPath;
  uint8_t ComPortNumber = 0;
  uint8_t NodeNumber = 1;
  // The caller's terminal as the record gives it.
  bool AnsiOn = false;
  bool AvatarOn = false;
};

// The call's facts, owned here; a fresh kit resets them.
const CallState& CallStateOf();

// DoorInit's findings: where the program lies and the directory the host started it in.
void SetCallDirectories(std::string_view doorDir, std::string_view startDirAsFound);
void SetExitInfoPath(std::string_view path);
// From the host's drop files.
void SetComPortNumber(uint8_t port);
void SetNodeNumber(uint8_t node);
void SetLocalMode(bool local);
// From here on keys come through the door's poll and output reaches the caller.
void MarkSessionStarted();
// The caller's terminal: ANSI, and AVATAR on top of it.
void SetCallerTerminal(bool ansi, bool avatar);

}  // namespace zuro
