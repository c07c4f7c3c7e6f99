// The kit's life cycle: DoorInit before the door does anything, DoorStart once the door
// is ready (host files, link, door device, first tick, status line), and the exit
// handler on every way out, which hands the call back to the host in a clean state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/program_end.h"

namespace zuro {

inline constexpr const char* kKitVersionText = "ZURO v3.00";

// What the life cycle keeps beside the call's facts (kit/session/call.h).
struct LifeCycleState {
  std::string DoorTitle;  // up to 80 characters, set by the door
};

// The life cycle's state, owned here; a fresh kit resets it.
const LifeCycleState& LifeCycleStateOf();

// The door's title, for the log and the sysop (cut at 80 characters).
void SetDoorTitle(std::string_view title);

// Installs the one hook by which a module reaches one above it: the message another node
// left, shown by the display files after a clear screen of the output. DoorInit runs it,
// and so does every fresh kit.
void ConnectModules();

void DoorInit();
void DoorStart();
void DoorExitHandler(const ExitState& how);

// The log line of a run-time fault: "Runtime error 106 at 0000:1A2F within door, back
// to the BBS." (fault site as segment:offset, four upper-case hex digits each).
std::string RuntimeErrorText(const ExitState& how);

// Runs a door under the kit: DoorInit, then doorMain, then the exit handler on every way
// out (normal end, Halt, run-time fault). Returns the process exit code. The platform
// services and the signal flags (InstallSignalFlags) are main's to install before.
int RunDoor(void (*doorMain)());

}  // namespace zuro
