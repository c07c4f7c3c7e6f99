// A door's life cycle under the kit. main hands the door's own logic to RunDoor; the
// logic calls DoorStart once it is ready for the caller, and ends with Halt (or by
// returning). However the door goes out (its own end, carrier lost, time used up, the
// sysop's hang-up, a signal from the host, a run-time fault), the kit's exit handler runs
// and hands the call back to the host: the session record written back with the minutes
// used, the line released, the sysop's console restored.
#pragma once

#include <cstdint>

namespace zuro::kit {

inline constexpr const char* kKitVersion = "ZURO v3.00";

// The whole program around a door's logic, the one thing main calls: sets up the
// sysop's console and the host's stop signals, runs doorMain, then the exit handler, and
// gives the sysop's terminal back. Returns the exit code for main to return.
int RunDoor(void (*doorMain)());

// Reads the host's files, opens the caller's line, takes the console over and clears
// both screens. Call it once, before the first word to the caller. A node with no host
// files, or whose session record cannot be read, ends the door here with exit code 0
// (the host expects a normal return) after telling the sysop why.
void DoorStart();

// Whether DoorStart has run: before it, writes reach the sysop's screen only.
bool SessionStarted();

// Ends the door with this exit code: the stack unwinds (destructors run, files close),
// then the exit handler runs. Hosts expect 0.
[[noreturn]] void Halt(uint16_t exitCode);

}  // namespace zuro::kit
