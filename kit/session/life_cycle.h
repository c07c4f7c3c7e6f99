// The kit's life cycle: DoorInit before the door does anything, DoorStart once the door
// is ready (host files, link, door device, first tick, status line), and the exit
// handler on every way out, which hands the call back to the host in a clean state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/program_end.h"

namespace zuro {

inline constexpr const char* kKitVersionText = "ZURO v3.00";

struct LifeCycleState {
  std::string DoorDir;          // where the program file lies, ends in a backslash
  std::string StartDir;         // current directory at start, ends in a backslash
  std::string StartDirAsFound;  // the same as reported, for the way back
  bool SessionStarted = false;
  bool LocalMode = false;       // Baud 0: the sysop at the console, no modem
  std::string ExitInfoPath;
  uint8_t ComPortNumber = 0;
  uint8_t NodeNumber = 1;
  std::string ShellLeavePrompt;
  std::string ShellReturnPrompt;
  std::string DoorTitle;        // up to 80 characters, set by the door
};

void DoorInit();
void DoorStart();
void DoorExitHandler(const ExitState& how);

// Runs a door's main body under the kit: the body, then the exit handler on every way
// out. Returns the process exit code.
int RunDoor(void (*doorMain)());

}  // namespace zuro
