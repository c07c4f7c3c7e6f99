/*
 * Turns the text of a drop file into a checked record, decides from it how the caller is reached,
 * and derives the node options and the port setting that suit that choice. ParseDoor32Sys comes
 * first; its record goes to ChooseDoor32Line, and the record and the chosen line together feed
 * Door32NodeOptions and Door32PortSetting. No state is kept between calls: a refusal comes back as
 * an empty optional, with the reason in the caller's error string. The choice of a temporary
 * folder stands apart and depends only on the environment and the file system.
 */
#include "tools/lib/door32_sys.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace zuro {

namespace {

constexpr size_t kLines = 11;
constexpr size_t kMaxName = 35;  // str[35] in the host's records

const char* const kFieldNames[kLines] = {
    "comm type",
    "comm or socket handle",
    "baud rate",
    "BBS name and version",
    "user record number",
    "real name",
    "alias",
    "security level",
    "minutes left",
    "emulation",
    "node number",
};

// The views point into text, so they last only as long as the caller's buffer. An empty line in
// the middle is kept, so that later fields keep their numbers; a final newline adds no line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Plain decimal digits, within [low, high].
std::optional<uint32_t> Number(std::string_view s, uint32_t low, uint32_t high) {
  s = Trim(s);
  // Ten digits are enough for any 32-bit value and cannot overflow the 64-bit sum. Longer input is
  // refused even if it is only leading zeros.
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Compared before narrowing: 4294967296 is refused here instead of wrapping to 0.
  if (value < low || value > high) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool PlainText(std::string_view s) {
  // Read as unsigned, so that bytes from 128 up, such as accented letters, pass; as signed chars
  // they would count as below 32.
  for (unsigned char c : s)
    if (c < 32 && c != '\t') return false;
  return true;
}

}  // namespace

std::optional<Door32Info> ParseDoor32Sys(std::string_view text, std::string& error) {
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.size() < kLines) {
    error = "only " + std::to_string(lines.size()) + " of its 11 lines; line " +
            std::to_string(lines.size() + 1) + " (" + kFieldNames[lines.size()] + ") is missing";
    return std::nullopt;
  }
  // Refuses the file for what is wrong on line n (from 0).
  auto refuse = [&](size_t n, const char* what) {
    // Returning false lets a refusal end a condition: "test || refuse(...)" is true when the test
    // holds, and otherwise sets the error and fails.
    error = "line " + std::to_string(n + 1) + " (" + kFieldNames[n] + "): \"" +
            EscapeControlBytes(lines[n]) + "\" " + what;
    return false;
  };
  // Line n as a number within [low, high], into out.
  auto number = [&]<typename T>(size_t n, uint32_t low, uint32_t high, T& out, const char* what) {
    std::optional<uint32_t> value = Number(lines[n], low, high);
    if (!value) return refuse(n, what);
    out = static_cast<T>(*value);
    return true;
  };
  // Line 2: a descriptor number, or -1 for none (a host that runs its doors on a pty).
  auto handle = [&](int& out) {
    // Tested before the number, because Number takes digits only and would refuse the minus sign.
    if (Trim(lines[1]) == "-1") {
      out = -1;
      return true;
    }
    return number(1, 0, INT_MAX, out, "is not a descriptor number or -1");
  };
  // Line n as text a record can hold: no control characters.
  auto plain = [&](size_t n) {
    return PlainText(lines[n]) || refuse(n, "holds control characters");
  };

  Door32Info info;
  // The checks run in file order and stop at the first failure, so error describes the first bad
  // line. The fields filled by then are dropped with info.
  const bool usable =
      number(0, 0, 2, info.comm, "is not 0 (local), 1 (serial) or 2 (telnet)") &&
      handle(info.handle) && number(2, 0, 4000000000u, info.baud, "is not a speed") && plain(3) &&
      number(4, 0, 4000000000u, info.userRecord, "is not a record number") &&
      (!Trim(lines[5]).empty() || refuse(5, "is empty: the caller needs a name")) && plain(5) &&
      plain(6) && number(7, 0, 65535, info.security, "is not a level from 0 to 65535") &&
      number(8, 0, 65535, info.minutesLeft, "is not a number of minutes from 0 to 65535") &&
      number(9, 0, 4, info.emulation,
             "is not 0 (ASCII), 1 (ANSI), 2 (AVATAR), 3 (RIP) or 4 (MaxGfx)") &&
      number(10, 1, 255, info.node, "is not a node number from 1 to 255");
  if (!usable) return std::nullopt;
  info.bbsName = std::string(Trim(lines[3]));
  // Cut after trimming, so leading blanks use up none of the 35 bytes. CheckOptions refuses longer
  // names, so without the cut the whole node would fail.
  info.realName = std::string(Trim(lines[5]).substr(0, kMaxName));
  info.alias = std::string(Trim(lines[6]).substr(0, kMaxName));
  return info;
}

std::optional<Door32Line> ParseDoor32Line(std::string_view word) {
  if (word == "stdio") return Door32Line::Stdio;
  if (word == "handle") return Door32Line::Handle;
  if (word == "local") return Door32Line::Local;
  return std::nullopt;
}

std::optional<Door32Line> ChooseDoor32Line(const Door32Info& info, std::optional<Door32Line> forced,
                                           bool standardStreamsAreTerminal, std::string& error) {
  // The order decides: comm 2 with handle -1 on a terminal gives Stdio, and the -1 does not
  // matter; the same file without a terminal gives Handle and is refused below.
  Door32Line line = forced                           ? *forced
                    : standardStreamsAreTerminal     ? Door32Line::Stdio
                    : info.comm == Door32Comm::Local ? Door32Line::Local
                                                     : Door32Line::Handle;
  if (line == Door32Line::Handle && info.handle < 0) {
    error = std::string("line 2 (comm or socket handle): \"-1\" names no line, and ") +
            (forced ? "--line handle asks for it"
                    : "the door's standard streams are no terminal to take the call on");
    return std::nullopt;
  }
  return line;
}

std::string EscapeControlBytes(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The high nibble comes first: ESC (27) is written as \x1B.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

NodeOptions Door32NodeOptions(const Door32Info& info, Door32Line line,
                              const std::filesystem::path& dir) {
  NodeOptions o;
  o.dir = dir;
  o.multiLine = true;
  o.node = info.node;
  o.local = line == Door32Line::Local;
  // The host's records keep the speed in 16 bits, and a remote call needs one above 0
  // (0 is how the records say "local"); telnet hosts often write 0 or a speed above that.
  uint32_t baud = info.baud == 0 ? 38400 : info.baud;
  // Clamped, not just cast: 115200 becomes 65535, where a bare cast would leave 49664.
  o.baud = static_cast<uint16_t>(baud > 65535 ? 65535 : baud);
  o.comPort = 1;
  o.emulation = info.emulation == 0   ? CallerEmulation::Plain
                : info.emulation == 2 ? CallerEmulation::Avatar
                                      : CallerEmulation::Ansi;
  o.callerName = info.realName;
  // May be empty; BuildExitInfo and BuildUserOn then put the caller's name in its place.
  o.handle = info.alias;
  o.location = "";
  o.minutesLeft = info.minutesLeft;
  o.security = info.security;
  return o;
}

// With utf8 set, a telnet call on handle 7 gives "fd:7,telnet,utf8"; a serial one gives
// "fd:7,utf8".
std::string Door32PortSetting(const Door32Info& info, Door32Line line, bool utf8) {
  if (line == Door32Line::Local) return {};
  std::string setting;
  if (line == Door32Line::Stdio)
    setting = "stdio";  // the host's pty: it has done the telnet work itself
  else
    setting =
        "fd:" + std::to_string(info.handle) + (info.comm == Door32Comm::Telnet ? ",telnet" : "");
  if (utf8) setting += ",utf8";
  return setting;
}

bool MemoryFolderTakesNodes(const std::filesystem::path& dir) {
  constexpr long kTmpfsMagic = 0x01021994;
  struct stat st {};
  struct statfs fs {};
  // lstat does not follow a symbolic link, so a link fails the directory test. The mask is
  // compared as a whole because both bits must be set, not just one.
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
         statfs(dir.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

std::filesystem::path Door32TempDir() {
  const char* setting = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. A set one is returned as it stands, without the tests made
  // for /dev/shm.
  if (setting != nullptr && *setting != '\0') return setting;
  if (MemoryFolderTakesNodes("/dev/shm")) return "/dev/shm";
  return "/tmp";
}

}  // namespace zuro
