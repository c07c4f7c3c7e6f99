// DOOR32.SYS, the drop file most Linux BBS hosts hand a door today, and the RemoteAccess
// node that the door32 launcher lays out for it. Eleven lines, each ended by CR LF or LF:
//    1 comm type: 0 local, 1 serial, 2 telnet
//    2 comm or socket handle: the descriptor the door inherits (-1: none, the host runs
//      the door on a pty)
//    3 baud rate
//    4 BBS name and version
//    5 user record number
//    6 the caller's real name
//    7 the caller's alias
//    8 security level
//    9 minutes left
//   10 emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGfx
//   11 node number
// Every field is checked; a file that is short or has a field out of its range is refused
// with the line and what is wrong, and nothing is run. Lines after the eleventh are
// ignored (some hosts add their own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/lib/host_tree.h"

namespace zuro {

enum class Door32Comm : uint8_t { Local = 0, Serial = 1, Telnet = 2 };

// Where the caller is: on the door's standard streams (a host that bridges a pty to the
// caller), on the drop file's handle, or at the local console (no caller on a line).
enum class Door32Line : uint8_t { Stdio, Handle, Local };

struct Door32Info {
  Door32Comm comm = Door32Comm::Local;
  int handle = -1;
  uint32_t baud = 0;
  std::string bbsName;
  uint32_t userRecord = 0;
  std::string realName;
  std::string alias;
  uint16_t security = 0;
  uint16_t minutesLeft = 0;
  uint8_t emulation = 1;  // 0-4 as in the file
  uint8_t node = 1;
};

// The file's text; error: "line 2 (comm or socket handle): ..." when it is refused. A
// line quoted in the error has its control bytes written as \xHH, so that a bad file
// cannot work the sysop's terminal.
std::optional<Door32Info> ParseDoor32Sys(std::string_view text, std::string& error);

// The word of --line: "stdio", "handle" or "local".
std::optional<Door32Line> ParseDoor32Line(std::string_view word);

// Where the caller is. forced: what --line asked for. Otherwise, when the door's standard
// streams are a terminal, the host is bridging that terminal to the caller, whatever
// lines 1 and 2 say (hosts that run doors on a pty write a socket they keep, -1, or comm
// 0 for a remote caller), so the caller is on stdio; else comm 0 is a local call and any
// other comm the handle. A handle of -1 where the handle must carry the call is refused
// (error names line 2).
std::optional<Door32Line> ChooseDoor32Line(const Door32Info& info, std::optional<Door32Line> forced,
                                           bool standardStreamsAreTerminal, std::string& error);

// The node the door is run in: a multi-line host with the caller on line `node`, COM1
// for a remote call (RIP and MaxGfx callers get ANSI, which their terminals speak).
// Names longer than the host's 35 characters are cut.
NodeOptions Door32NodeOptions(const Door32Info& info, Door32Line line,
                              const std::filesystem::path& dir);

// ZURO_COM1 for the call: fd:N (,telnet for a raw telnet socket), or stdio for a host
// that bridges the door's terminal to the caller (it does the telnet work itself); ,utf8
// added when asked. Empty for a local call.
std::string Door32PortSetting(const Door32Info& info, Door32Line line, bool utf8);

// Where door32 makes its per-call node folders. TMPDIR when the sysop set it; else
// /dev/shm when it is a memory-backed folder every user may make private folders in, as
// in /tmp (MemoryFolderTakesNodes); else /tmp. A node is written and removed at every
// call and never needs to outlive the machine's power, so memory spares the call the
// disk's journal.
std::filesystem::path Door32TempDir();

// dir is a tmpfs (memory, no disk) that is root's, world-writable and sticky (so nobody
// can remove or rename another's folder in it), and no symbolic link.
bool MemoryFolderTakesNodes(const std::filesystem::path& dir);

// text as a sysop's terminal may show it: control bytes (C0, DEL and C1) as \xHH.
std::string EscapeControlBytes(std::string_view text);

}  // namespace zuro
