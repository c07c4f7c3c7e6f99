// What the sysop is told on standard error, for a node whose screen nobody watches: most
// hosts start doors with standard output on no terminal, where a door's console messages
// would otherwise go nowhere.
//
//   - while the console is mirrored (the node has no sysop's terminal), every line the
//     door writes to its console before the door device takes over (and after it gives
//     the console back) is copied to standard error, CP437 turned into UTF-8, control
//     bytes left out;
//   - SysopReport writes one line "<program>: <text>": the cause of a fatal condition in
//     the host's terms (the setting, the native path, the system's error), or a warning
//     about a setting. While the sysop's terminal shows the door's screen these lines are
//     held back, since the alternate screen would swallow them, and written once the
//     terminal is given back;
//   - once standard error is known to be the caller's line (a stdio port on the same
//     pty), nothing more is written there: the sysop's texts are not the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

void MirrorConsole(bool on);
bool ConsoleMirrored();
// One byte written to the console by the console's own output device.
void MirrorConsoleByte(uint8_t ch);
// Ends a mirrored line that has no line end yet (at the program's end).
void FlushConsoleMirror();

void SysopReport(std::string_view text);
// Held while the sysop's terminal shows the door's screen; released lines go out at once.
void HoldSysopReports(bool hold);
void StderrIsCallersLine();

// For tests: where the lines go (standard error unless told), the program name in front
// of reports, and a fresh state.
void SetSysopReportFd(int fd);
void SetSysopReportProgram(std::string name);
void ResetSysopReport();

}  // namespace zuro
