/*
 * Lays out on disk the node that a RemoteAccess door finds when a call starts, and serves the
 * command line that asks for one. The Build functions turn NodeOptions into the bytes of one host
 * file each and touch no disk; MakeNodeTree checks the options, makes the folders, writes those
 * bytes and adds the door's own files. It fills a NodeTree with the paths and settings as it goes,
 * which DescribeNodeTree then prints. ParseMakeNodeArgs fills the options from arguments, while
 * other callers may fill them directly, so MakeNodeTree checks them itself.
 */
#include "tools/lib/host_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "kit/session/language.h"
#include "kit/util/strings.h"
#include "sample_roza_cfg.h"

namespace zuro {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kConfigVersion = 0x0200;
constexpr uint8_t kPromptMarker = 255;

// The remainder turns a full year into its last two digits: 2005 gives 5, padded to "05".
std::string Two(unsigned value) {
  return PadLeftWith(LongToStr(static_cast<int32_t>(value % 100)), 2, '0');
}

// The order is month, day, year whatever o.dateFormat says: 4 July 1970 gives "07-04-70".
std::string DateText(const DosDate& d) {
  return Two(d.month) + "-" + Two(d.day) + "-" + Two(d.year);
}

std::string TimeText(const DosTime& t) { return Two(t.hour) + ":" + Two(t.minute); }

// Ends in a backslash, so callers append a name directly: drive C and "TXT\\" make C:\TXT\.
std::string DriveRoot(const NodeOptions& o) { return std::string(1, o.drive) + ":\\"; }

std::string NodeDirName(const NodeOptions& o) { return "NODE" + LongToStr(o.node); }

// A length-prefixed text that runs to the end of its record; records.h reads such texts
// with GetTail, and only the generator ever writes one.
template <size_t Size>
void SetTail(Record<Size>& r, size_t offset, std::string_view text) {
  if (offset >= Size) return;
  // One byte goes to the length. In a record of 10 bytes, offset 6 leaves room for 3 characters,
  // so a text of 5 is cut to 3. The limit of 255 is what the length byte can hold.
  size_t room = Size - offset - 1;
  size_t len = std::min({text.size(), room, size_t{255}});
  r.bytes[offset] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i) r.bytes[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

template <size_t Size>
std::string Bytes(const Record<Size>& r) {
  // The explicit size keeps the zero bytes inside the record; a copy made as a C string would end
  // at the first one.
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), Size);
}

// Colours of the English prompts: warnings in light red and yellow, questions and
// messages in light cyan, headings in yellow. Words that the kit puts into the middle of
// a line (day and month names, ON/OFF, "minutes", date-format names) carry no colour,
// so that a date in the host's log or a line of the status display stays clean.
uint8_t PromptColour(uint16_t n) {
  switch (n) {
    case 1:
    case 2: return 10;
    case 37:
    case 64:
    case 66:
    case 67: return 12;
    case 65: return 14;
    case 68: return 11;
    case 69:
    case 71:
    case 168:
    case 169:
    case 258:
    case 298:
    case 299: return 14;
    case 272:
    case 273:
    case 274:
    case 275:
    case 276: return 12;
    default: break;
  }
  // The switch has settled some numbers already: 298 and 299 got their colour there, and 300,
  // which lies between two of these ranges, falls through to 0.
  if (n >= 98 && n <= 106) return 11;
  if (n >= 283 && n <= 297) return 11;
  if (n >= 301 && n <= 307) return 11;
  if (n == 322) return 11;
  return 0;
}

// Prompts that begin with their answer keys: the keys, then character 255 before the
// first blank, so that the colour goes after the keys instead of in front of them.
bool HasAnswerKeys(uint16_t n) { return n == 1 || n == 2 || n == 68 || (n >= 289 && n <= 297); }

std::string StoredPromptText(uint16_t n) {
  std::string text = DefaultPrompt(n);
  // A text "YN Sure?" would become "YN", byte 255, " Sure?". A text without a blank stays as it
  // is, with no marker.
  if (HasAnswerKeys(n)) {
    size_t blank = text.find(' ');
    if (blank != std::string::npos) text.insert(blank, 1, static_cast<char>(kPromptMarker));
  }
  return text;
}

bool WriteBytes(const fs::path& path, const std::string& bytes, std::string& error) {
  // Straight to the file: door32 lays a node out at every call.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    // write may take fewer bytes than it is given, so each round goes on from done. A signal that
    // interrupts it before any byte is written only causes a retry.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close counts towards success because some file systems report a failed write only there. It
  // runs here only when all the bytes were written.
  const bool ok = fd >= 0 && done == bytes.size() && close(fd) == 0;
  if (!ok) {
    // Closes the descriptor after a short write only. When close itself failed above, done equals
    // the size, so it is not closed a second time.
    if (fd >= 0 && done != bytes.size()) close(fd);
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool MakeDir(const fs::path& path, std::string& error) {
  // Mostly one new folder in one that is there (door32 makes three per call): a single
  // mkdir; the whole path walked only when that is not the case.
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // A folder that exists already also ends up here, since mkdir fails for it; create_directories
  // does not treat that as an error.
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    error = "cannot create " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The file in dir whose name matches without regard to letter case, as the host's
// system would find it.
std::optional<fs::path> FindNoCase(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::path exact = dir / std::string(name);
  // The exact spelling wins. Otherwise the first match in directory order is taken, and that order
  // is unspecified if several names differ only in case. A folder that cannot be opened yields no
  // entries, so the result is empty and nothing is reported.
  if (fs::is_regular_file(exact, ec)) return exact;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string candidate = entry.path().filename().string();
    if (UpperCase(candidate) == UpperCase(name) && entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

bool ValidTime(std::string_view t) {
  // The length is tested first, so that the fixed positions below exist. Both hour digits are
  // needed: "8:00" is refused, "08:00" is taken.
  if (t.size() != 5 || t[2] != ':') return false;
  for (size_t i : {0u, 1u, 3u, 4u})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  return h < 24 && m < 60;
}

// Stops at the first option that breaks a rule and puts the reason in error. The builders rely on
// these limits and do not test them again.
bool CheckOptions(const NodeOptions& o, std::string& error) {
  if (o.dir.empty()) {
    error = "no directory given";
    return false;
  }
  if (o.drive < 'A' || o.drive > 'Z') {
    error = "the drive must be a letter A to Z";
    return false;
  }
  if (o.node == 0) {
    error = "the node number must be 1 to 255";
    return false;
  }
  // Zero means that no count was given; BuildUserOn then lists lines up to the node number.
  if (o.lines != 0 && o.lines < o.node) {
    error = "USERON.BBS must list at least as many lines as the node number";
    return false;
  }
  // Port and speed are checked for a remote call only, because a local one writes COM0 and speed 0
  // whatever these fields hold.
  if (!o.local && (o.comPort < 1 || o.comPort > 9)) {
    error = "the COM port must be 1 to 9";
    return false;
  }
  if (!o.local && o.baud == 0) {
    error = "a remote call needs a speed above 0";
    return false;
  }
  if (o.handle.size() > 35) {
    error = "the caller's handle may have at most 35 characters";
    return false;
  }
  if (o.callerName.size() > 35) {
    error = "the caller's name has room for 35 characters";
    return false;
  }
  if (o.location.size() > 25) {
    error = "the caller's location has room for 25 characters";
    return false;
  }
  if (o.dateFormat < 1 || o.dateFormat > 4) {
    error = "the date format must be 1 to 4";
    return false;
  }
  // Only the form of each time is checked, not their order, so hours that run past midnight, such
  // as 22:00 to 08:00, are accepted.
  if (!ValidTime(o.pagingStart) || !ValidTime(o.pagingEnd)) {
    error = "paging hours are given as HH:MM-HH:MM";
    return false;
  }
  if (o.logFileName.size() > 60) {
    error = "the log file name has room for 60 characters";
    return false;
  }
  return true;
}

// door/ROZA.CFG, the sample that comes with the doors, as the build found it.
constexpr std::string_view kSampleRozaCfg(kSampleRozaCfgBytes, sizeof kSampleRozaCfgBytes - 1);

// A small ANSI screen for the mail check: a framed title on a blue band.
std::string SampleRozaAns() {
  std::string s = "\x1b[0m\x1b[2J\x1b[1;1H";
  s += "\x1b[1;37;44m";
  // A full row of blanks paints the band; the cursor then goes back into row 1 to write the title
  // over it.
  s += std::string(80, ' ');
  s += "\x1b[1;28H\x1b[1;33;44mMail check for this call\r\n";
  s += "\x1b[0;36m";
  for (int row = 3; row <= 20; ++row) s += "\x1b[" + std::to_string(row) + ";10H\xb3";
  for (int row = 3; row <= 20; ++row) s += "\x1b[" + std::to_string(row) + ";71H\xb3";
  // The corner stands in column 10 and the 60 line characters fill columns 11 to 70, so the right
  // corner lands in column 71, in line with the sides drawn above. The characters are single bytes
  // of code page 437, not UTF-8.
  s += "\x1b[2;10H\xda" + std::string(60, '\xc4') + "\xbf";
  s += "\x1b[21;10H\xc0" + std::string(60, '\xc4') + "\xd9";
  s += "\x1b[0m\x1b[23;1H";
  return s;
}

bool ParseNumber(std::string_view text, long low, long high, long& value) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end must be reached, so "12x" is refused; from_chars itself takes no leading blank or plus
  // sign, but does take a minus. value is left alone on failure.
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  value = v;
  return true;
}

// Inside single quotes a shell treats no character as special except the quote itself, so each
// quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

std::string SystemDirDos(const NodeOptions& options) { return DriveRoot(options); }

std::string StartDirDos(const NodeOptions& options) {
  return options.multiLine ? DriveRoot(options) + NodeDirName(options) : DriveRoot(options);
}

HostConfigRecord BuildConfigRa(const NodeOptions& o) {
  HostConfigRecord r;
  std::string root = DriveRoot(o);
  Set(r, hostcfg::Version, kConfigVersion);
  for (int day = 0; day < 7; ++day) {
    Set(r, hostcfg::PagingStart(day), o.pagingStart);
    Set(r, hostcfg::PagingEnd(day), o.pagingEnd);
  }
  // These folders are the ones that MakeNodeTree creates under the root, so a changed name has to
  // change in both places.
  Set(r, hostcfg::TextFilesDir, root + "TXT\\");
  Set(r, hostcfg::MsgBaseDir, root + "MSGBASE\\");
  Set(r, hostcfg::SystemDir, root);
  Set(r, hostcfg::LogFileName, o.logFileName.empty() ? root + "RA.LOG" : o.logFileName);
  Set(r, hostcfg::DirectVideo, true);
  Set(r, hostcfg::SnowCheck, false);
  Set(r, hostcfg::CommandsInText, false);
  Set(r, hostcfg::StatusForeground, uint8_t{15});
  Set(r, hostcfg::StatusBackground, uint8_t{1});
  Set(r, hostcfg::HighlightForeground, uint8_t{14});
  Set(r, hostcfg::HighlightBackground, uint8_t{4});
  // The same option makes MakeNodeTree put EXITINFO.BBS and DORINFO1.DEF into the NODEn folder, so
  // the record and the layout on disk agree.
  Set(r, hostcfg::MultiLine, o.multiLine);
  Set(r, hostcfg::ShortLog, o.shortLog);
  // No semaphore directory: the node files go to the system directory.
  SetTail(r, hostcfg::kSemaphoreDir, "");
  return r;
}

ModemConfigRecord BuildModemRa(const NodeOptions&) {
  // A plain modem: no break after a purge, no error-correction text on the status line.
  ModemConfigRecord r;
  Set(r, modemcfg::SendBreak, false);
  SetTail(r, modemcfg::kErrorCorrectionText, "");
  return r;
}

// Combines the call's own values from the options with fixed sample values, such as the phone
// numbers, the last caller and the call totals, which no option can change.
ExitInfoRecord BuildExitInfo(const NodeOptions& o) {
  ExitInfoRecord r;
  std::string today = DateText(o.today);
  Set(r, exitinfo::Baud, o.local ? uint16_t{0} : o.baud);
  Set(r, exitinfo::TotalCalls, int32_t{1234});
  Set(r, exitinfo::LastCaller, "Sysop");
  Set(r, exitinfo::UserName, o.callerName);
  Set(r, exitinfo::Location, o.location);
  // A caller without a handle appears under the name; BuildUserOn does the same, so both files
  // agree.
  Set(r, exitinfo::Handle, o.handle.empty() ? o.callerName : o.handle);
  Set(r, exitinfo::DataPhone, "555-0100");
  Set(r, exitinfo::VoicePhone, "555-0199");
  Set(r, exitinfo::LastTime, "20:15");
  Set(r, exitinfo::LastDate, today);
  // Clear-screen codes allowed for everyone; ANSI for an ANSI or AVATAR terminal (an
  // AVATAR terminal understands ANSI as well); AVATAR in the second settings byte.
  uint8_t attribute = 2;
  uint8_t attribute2 = 0;
  // A plain terminal keeps 2, while ANSI and AVATAR both give 2 + 8 = 10; only the second byte
  // tells those two apart.
  if (o.emulation != CallerEmulation::Plain) attribute |= 8;
  if (o.emulation == CallerEmulation::Avatar) attribute2 |= 2;
  Set(r, exitinfo::Attribute, attribute);
  Set(r, exitinfo::Attribute2, attribute2);
  Set(r, exitinfo::FlagsA, uint8_t{5});
  Set(r, exitinfo::MsgsPosted, uint16_t{3});
  Set(r, exitinfo::Security, o.security);
  Set(r, exitinfo::NoCalls, int32_t{10});
  Set(r, exitinfo::Elapsed, o.elapsed);
  Set(r, exitinfo::ScreenLength, uint16_t{24});
  Set(r, exitinfo::Group, uint16_t{1});
  Set(r, exitinfo::FirstDate, today);
  Set(r, exitinfo::BirthDate, "07-04-70");
  Set(r, exitinfo::SubDate, today);
  Set(r, exitinfo::Language, uint8_t{1});
  Set(r, exitinfo::DateFormat, o.dateFormat);
  Set(r, exitinfo::DefaultProtocol, static_cast<uint8_t>('Z'));
  Set(r, exitinfo::Sex, uint8_t{1});
  Set(r, exitinfo::TimeLeft, o.minutesLeft);
  Set(r, exitinfo::TimeOfCreation, TimeText(o.now));
  Set(r, exitinfo::StatusLine, o.statusLine);
  return r;
}

std::string BuildDorInfo(const NodeOptions& o) {
  std::string first = o.callerName;
  std::string last;
  // Only the first blank splits the name: "John van Smith" gives JOHN and VAN SMITH. A name of one
  // word leaves the last name's line empty.
  if (size_t blank = first.find(' '); blank != std::string::npos) {
    last = TrimBlanks(first.substr(blank + 1));
    first = first.substr(0, blank);
  }
  uint16_t baud = o.local ? 0 : o.baud;
  int graphics = o.emulation == CallerEmulation::Plain  ? 0
                 : o.emulation == CallerEmulation::Ansi ? 1
                                                        : 2;
  // A field is known only by its line's position, so an empty value still needs its line; leaving
  // one out would shift all that follow.
  std::string lines[] = {
      "ZURO TEST BBS",
      "SYSOP",
      "",
      o.local ? std::string("COM0") : "COM" + LongToStr(o.comPort),
      LongToStr(baud) + " BAUD,N,8,1",
      "0",
      UpperCase(first),
      UpperCase(last),
      o.location,
      LongToStr(graphics),
      LongToStr(o.security),
      LongToStr(o.minutesLeft),
      "-1",
  };
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string BuildUserOn(const NodeOptions& o) {
  // Node 3 with no line count gives three records; a count of 5 gives five. Records other than the
  // caller's carry only their line number.
  unsigned count = std::max<unsigned>(o.lines, o.node);
  std::string out;
  // The counter is wider than a byte because count can be 255: an 8-bit counter would wrap to 0
  // and never pass it.
  for (unsigned i = 1; i <= count; ++i) {
    UserOnRecord r;
    Set(r, useron::Line, static_cast<uint8_t>(i));
    if (i == o.node) {
      Set(r, useron::Name, o.callerName);
      Set(r, useron::Handle, o.handle.empty() ? o.callerName : o.handle);
      Set(r, useron::City, o.location);
    }
    out += Bytes(r);
  }
  return out;
}

std::string BuildLimitsRa() {
  struct Level {
    uint16_t security, minutes, downloadKb;
  };
  // A new caller, a validated caller, a regular and the sysop.
  constexpr Level kLevels[] = {{10, 30, 100}, {50, 60, 500}, {100, 90, 2000}, {32000, 1440, 60000}};
  std::string out;
  for (const Level& level : kLevels) {
    LimitsRecord r;
    Set(r, limits::Security, level.security);
    Set(r, limits::DailyTime, level.minutes);
    // Slow lines get a smaller download allowance; faster ones and local calls the full one.
    for (size_t offset = 4; offset <= limits::kLocalCall; offset += 2) {
      uint32_t kb = level.downloadKb;
      if (offset < 8)
        kb = kb / 4;
      else if (offset < 14)
        kb = kb / 2;
      Set(r, limits::DownloadAt(offset), static_cast<uint16_t>(kb));
    }
    out += Bytes(r);
  }
  return out;
}

LanguageRecord BuildLanguageRecord(const NodeOptions& o) {
  LanguageRecord r;
  Set(r, langrec::Name, "English");
  // Must name the file that MakeNodeTree writes into the root under this same name.
  Set(r, langrec::PromptFile, DriveRoot(o) + "ENGLISH.RAL");
  SetTail(r, langrec::kTextFilesDir, DriveRoot(o) + "TXT\\");
  return r;
}

// The result is a two-byte count, then one two-byte pointer for each number from 1 to count, then
// the prompts, each a colour byte followed by its text. Numbers without a built-in text still get
// a pointer and a colour byte.
std::string BuildEnglishRal() {
  std::span<const uint16_t> numbers = DefaultPromptNumbers();
  // The list is in ascending order, so its last entry is the highest prompt number. It must not be
  // empty, since back() needs an element.
  uint16_t count = numbers.back();
  std::string body;
  body.reserve(4096);
  // One slot more than count, so that a prompt's number is its index; slot 0 stays unused.
  std::vector<uint16_t> offsets(count + 1u, 0);
  // The prompts start behind the count and the pointers: with 3 prompts, at offset 8. If the first
  // has a text of 4 bytes, it takes 5 with its colour, and the second starts at 13. Offsets are
  // kept in 16 bits, so the header and the texts together have to stay below 65536 bytes.
  size_t base = 2u + 2u * count;
  // door32 writes this file at every call: only the numbers that have a built-in text
  // (a small part of them, in order) are looked up.
  size_t next = 0;
  // n and next advance together through two ascending sequences, so the list of built-in numbers
  // is passed over just once and not searched for each prompt.
  for (uint16_t n = 1; n <= count; ++n) {
    // Every prompt, even one without a text, has its colour byte: a prompt of no bytes
    // at all would make its length wrap round to 255.
    offsets[n] = static_cast<uint16_t>(base + body.size());
    body.push_back(static_cast<char>(PromptColour(n)));
    while (next < numbers.size() && numbers[next] < n) ++next;
    if (next < numbers.size() && numbers[next] == n) body += StoredPromptText(n);
  }
  // The last prompt runs to the end of the file plus one; a trailing 0 byte lets a
  // reader take exactly that many bytes, and a trailing 0 is no part of any text.
  body.push_back('\0');

  std::string out;
  out.reserve(2u + 2u * count + body.size());
  // Low byte first, whatever the machine's own byte order: a count of 322 (0x0142) is stored as
  // 0x42, 0x01. The pointers below follow the same rule.
  out.push_back(static_cast<char>(count & 0xFF));
  out.push_back(static_cast<char>(count >> 8));
  for (uint16_t n = 1; n <= count; ++n) {
    // The table holds what RalOffsetToPointer makes of an offset, not the plain offset, so a new
    // way of laying out the body must still pass through it.
    uint16_t w = RalOffsetToPointer(offsets[n]);
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  }
  out += body;
  return out;
}

// Has to run before MakeNodeTree, because BuildExitInfo takes the record's dates and creation time
// from these two fields.
void SetCallTimeToNow(NodeOptions& options) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // The C library counts years from 1900 and months from 0, hence the two additions.
  options.today = {static_cast<uint16_t>(local.tm_year + 1900),
                   static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_mday),
                   static_cast<uint8_t>(local.tm_wday)};
  options.now = {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                 static_cast<uint8_t>(local.tm_sec), 0};
}

// Stops at the first failure with the reason in error and removes nothing, so folders and files
// made by then stay on disk. The caller's tree is left untouched until the root folders exist;
// after that a failure leaves it partly filled.
bool MakeNodeTree(const NodeOptions& input, NodeTree& tree, std::string& error) {
  NodeOptions o = input;
  // Comes before CheckOptions, which takes capital letters only. The change is made in the copy,
  // so the caller's options keep their letter.
  o.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(o.drive)));
  if (!CheckOptions(o, error)) return false;

  std::error_code ec;
  // Made absolute because the paths in tree are used after a change of directory, when a relative
  // one would point elsewhere.
  fs::path root = fs::absolute(o.dir, ec);
  if (ec) {
    error = "cannot resolve " + o.dir.string();
    return false;
  }
  root = root.lexically_normal();
  if (!root.has_filename()) root = root.parent_path();  // "dir/" names dir itself
  // The path goes into tree.drives behind a letter and '=', so these characters are refused before
  // a folder is made.
  if (root.string().find(';') != std::string::npos ||
      root.string().find('=') != std::string::npos) {
    error = "the directory's path may not contain ';' or '='";
    return false;
  }
  // The root comes first, since the other two lie in it.
  if (!MakeDir(root, error) || !MakeDir(root / "TXT", error) || !MakeDir(root / "MSGBASE", error))
    return false;

  tree = NodeTree{};
  tree.root = root;
  // Drive C at /tmp/node gives "C=/tmp/node".
  tree.drives = std::string(1, o.drive) + "=" + root.string();
  tree.raDir = SystemDirDos(o);
  tree.startDirDos = StartDirDos(o);
  tree.startDir = root;
  fs::path nodeFiles = root;
  std::string nodePrefix;
  // Only the two files about the current call go into the node's folder; the shared ones stay in
  // the root. The prefix serves the list in tree.files, which is relative to the root.
  if (o.multiLine) {
    tree.startDir = root / NodeDirName(o);
    nodeFiles = tree.startDir;
    nodePrefix = NodeDirName(o) + "/";
    if (!MakeDir(nodeFiles, error)) return false;
  }
  // Stays empty for a local call, and DescribeNodeTree then leaves out its hint about the caller's
  // line.
  if (!o.local) tree.comVariable = "ZURO_COM" + LongToStr(o.comPort);

  // A name enters tree.files only once its bytes are written, so the list never holds a file whose
  // write failed.
  auto write = [&](const fs::path& dir, const std::string& prefix, const std::string& name,
                   const std::string& bytes) {
    if (!WriteBytes(dir / name, bytes, error)) return false;
    tree.files.push_back(prefix + name);
    return true;
  };
  // The chain stops at the first file that fails. For the prompts, bytes handed over in englishRal
  // are written unchanged; only when there are none are they built here.
  if (!write(root, "", "CONFIG.RA", Bytes(BuildConfigRa(o))) ||
      !write(root, "", "MODEM.RA", Bytes(BuildModemRa(o))) ||
      !write(root, "", "LIMITS.RA", BuildLimitsRa()) ||
      !write(root, "", "LANGUAGE.RA", Bytes(BuildLanguageRecord(o))) ||
      !write(root, "", "ENGLISH.RAL",
             o.englishRal.empty() ? BuildEnglishRal() : std::string(o.englishRal)) ||
      !write(root, "", "USERON.BBS", BuildUserOn(o)) ||
      !write(nodeFiles, nodePrefix, "EXITINFO.BBS", Bytes(BuildExitInfo(o))) ||
      !write(nodeFiles, nodePrefix, "DORINFO1.DEF", BuildDorInfo(o)))
    return false;

  // Without any of these three options there is no DOOR folder, and doorDir stays empty, by which
  // DescribeNodeTree knows to leave it out.
  bool doorWanted = !o.doorFilesFrom.empty() || !o.doorProgram.empty() || o.sampleDoorFiles;
  if (doorWanted) {
    tree.doorDir = root / "DOOR";
    tree.doorDirDos = DriveRoot(o) + "DOOR";
    if (!MakeDir(tree.doorDir, error)) return false;
    if (o.sampleDoorFiles) {
      if (!write(tree.doorDir, "DOOR/", "ROZA.CFG", std::string(kSampleRozaCfg)) ||
          !write(tree.doorDir, "DOOR/", "ROZA.ANS", SampleRozaAns()))
        return false;
    }
    // A program comes with the files that lie beside it (as the build and the install
    // step leave them), unless others were named; without them, the sample ROZA.CFG.
    fs::path filesFrom = o.doorFilesFrom;
    // A named folder comes first, then the request for samples; only with neither are the files
    // beside the program looked for.
    bool besideProgram = filesFrom.empty() && !o.sampleDoorFiles && !o.doorProgram.empty();
    if (besideProgram) {
      filesFrom = o.doorProgram.parent_path();
      // A program given as a bare file name has an empty parent path, which stands for the current
      // directory.
      if (filesFrom.empty()) filesFrom = ".";
    }
    if (!filesFrom.empty()) {
      auto cfg = FindNoCase(filesFrom, "ROZA.CFG");
      // A missing ROZA.CFG is an error only in a folder that the user named; beside a program the
      // sample takes its place.
      if (!cfg && !besideProgram) {
        error = "no ROZA.CFG in " + filesFrom.string();
        return false;
      }
      if (!cfg && !write(tree.doorDir, "DOOR/", "ROZA.CFG", std::string(kSampleRozaCfg)))
        return false;
      // ROZA.ANS is optional: the door goes on without its screen.
      auto ans = FindNoCase(filesFrom, "ROZA.ANS");
      // The copies get these capital names however the source spells them. An absent file is an
      // empty optional and is skipped: that is a missing ROZA.ANS, or a ROZA.CFG already replaced
      // by the sample.
      for (const auto& [from, name] : {std::pair{cfg, "ROZA.CFG"}, std::pair{ans, "ROZA.ANS"}}) {
        if (!from) continue;
        fs::copy_file(*from, tree.doorDir / name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          error = "cannot copy " + from->string() + ": " + ec.message();
          return false;
        }
        tree.files.push_back(std::string("DOOR/") + name);
      }
    }
    if (!o.doorProgram.empty()) {
      fs::path target = tree.doorDir / o.doorProgram.filename();
      // The permissions are set only after a good copy, and the same ec then reports whichever
      // step failed. The target ends up as rwxr-xr-x whatever the source had, so it can be run
      // even if its source could not.
      fs::copy_file(o.doorProgram, target, fs::copy_options::overwrite_existing, ec);
      if (!ec)
        fs::permissions(target,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
      if (ec) {
        error = "cannot copy " + o.doorProgram.string() + ": " + ec.message();
        return false;
      }
      tree.files.push_back("DOOR/" + o.doorProgram.filename().string());
    }
  }
  return true;
}

std::string MakeNodeUsage() {
  // The ranges and defaults in this text are typed by hand, so a change to the limits in
  // ParseMakeNodeArgs or to the defaults of NodeOptions has to be repeated here.
  return "Usage: make_node DIR [options]\n"
         "Writes a RemoteAccess 2.x node for a door into DIR, which the door sees as a drive.\n"
         "\n"
         "  --drive X             drive letter of DIR (default C)\n"
         "  --node N              the caller's node number, 1-255 (default 1)\n"
         "  --lines N             lines listed in USERON.BBS (default: the node number)\n"
         "  --multi-line          multi-line host: EXITINFO.BBS and DORINFO1.DEF in DIR/NODEn\n"
         "  --local               a local call: baud 0, COM0 (the default)\n"
         "  --remote BAUD         a remote call at BAUD bps\n"
         "  --com N               COM port of a remote call, 1-9 (default 1)\n"
         "  --emulation E         plain, ansi or avatar (default ansi)\n"
         "  --name NAME           the caller's name (default \"John Smith\")\n"
         "  --location CITY       the caller's location (default Springfield)\n"
         "  --minutes N           minutes left (default 60)\n"
         "  --elapsed N           minutes already used today (default 0)\n"
         "  --security N          security level (default 100)\n"
         "  --date-format N       1 DD-MM-YY, 2 MM-DD-YY, 3 YY-MM-DD, 4 DD-Mmm-YY (default 1)\n"
         "  --status-line N       status page the host was showing, 1-10 (default 1)\n"
         "  --paging HH:MM-HH:MM  sysop's paging hours, every day (default 08:00-22:00)\n"
         "  --log NAME            log file name in DOS form, *N for the node (default X:\\RA.LOG)\n"
         "  --short-log           short log lines\n"
         "  --door-files SRC      copy ROZA.CFG and ROZA.ANS from SRC into DIR/DOOR\n"
         "  --door-program FILE   copy the door program into DIR/DOOR as well, with the\n"
         "                        ROZA.CFG and ROZA.ANS beside it (or the sample ROZA.CFG)\n"
         "  --sample-door-files   write a sample ROZA.CFG and ROZA.ANS into DIR/DOOR\n"
         "  --shell               print the settings as shell commands (for eval)\n"
         "  --help                this text\n"
         "  --version             make_node's version\n";
}

// Arguments take effect from left to right, so a later option overrides an earlier one. Values go
// straight into command, which on failure keeps those set before the bad argument. A help request
// does not end the loop: later arguments are still checked.
bool ParseMakeNodeArgs(const std::vector<std::string>& args, MakeNodeCommand& command,
                       std::string& error) {
  NodeOptions& o = command.options;
  bool haveDir = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      // Accepts --node=3 as well as --node 3. Only the first '=' splits, so --name=a=b gives the
      // value "a=b".
      if (size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    auto take = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      // Moving i on keeps the value from being read as the next argument. It may begin with a
      // dash, which is what lets --elapsed -5 work.
      value = args[++i];
      return true;
    };
    auto number = [&](long low, long high, long& out) -> bool {
      if (!take()) return false;
      if (!ParseNumber(value, low, high, out)) {
        error = arg + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
      }
      return true;
    };
    // Holds a number before it goes into its narrower field; the limits passed to number() fit
    // that field, so the casts below lose nothing.
    long n = 0;
    if (arg == "--help" || arg == "-h") {
      command.help = true;
    } else if (arg == "--shell") {
      command.shell = true;
    } else if (arg == "--multi-line") {
      o.multiLine = true;
    } else if (arg == "--local") {
      o.local = true;
    } else if (arg == "--short-log") {
      o.shortLog = true;
    } else if (arg == "--sample-door-files") {
      o.sampleDoorFiles = true;
    } else if (arg == "--drive") {
      if (!take()) return false;
      if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0]))) {
        error = "--drive takes one letter";
        return false;
      }
      o.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    } else if (arg == "--node") {
      if (!number(1, 255, n)) return false;
      o.node = static_cast<uint8_t>(n);
    } else if (arg == "--lines") {
      if (!number(1, 255, n)) return false;
      o.lines = static_cast<uint8_t>(n);
    } else if (arg == "--remote") {
      if (!number(1, 65535, n)) return false;
      // A speed implies a remote call. Since the last word wins, --remote 9600 --local ends as a
      // local call again.
      o.local = false;
      o.baud = static_cast<uint16_t>(n);
    } else if (arg == "--com") {
      if (!number(1, 9, n)) return false;
      o.comPort = static_cast<uint8_t>(n);
    } else if (arg == "--emulation") {
      if (!take()) return false;
      std::string e = UpperCase(value);
      if (e == "PLAIN" || e == "ASCII")
        o.emulation = CallerEmulation::Plain;
      else if (e == "ANSI")
        o.emulation = CallerEmulation::Ansi;
      else if (e == "AVATAR" || e == "AVT")
        o.emulation = CallerEmulation::Avatar;
      else {
        error = "--emulation takes plain, ansi or avatar";
        return false;
      }
    } else if (arg == "--name") {
      if (!take()) return false;
      o.callerName = value;
    } else if (arg == "--location") {
      if (!take()) return false;
      o.location = value;
    } else if (arg == "--minutes") {
      if (!number(0, 65535, n)) return false;
      o.minutesLeft = static_cast<uint16_t>(n);
    } else if (arg == "--elapsed") {
      if (!number(-32768, 32767, n)) return false;
      o.elapsed = static_cast<int16_t>(n);
    } else if (arg == "--security") {
      if (!number(0, 65535, n)) return false;
      o.security = static_cast<uint16_t>(n);
    } else if (arg == "--date-format") {
      if (!number(1, 4, n)) return false;
      o.dateFormat = static_cast<uint8_t>(n);
    } else if (arg == "--status-line") {
      if (!number(1, 10, n)) return false;
      o.statusLine = static_cast<uint8_t>(n);
    } else if (arg == "--paging") {
      if (!take()) return false;
      // Splits at the first dash: 08:00-22:00 gives a dash at index 5 and two halves of five
      // characters. A second dash ends up in the right half and fails ValidTime.
      size_t dash = value.find('-');
      if (dash == std::string::npos || !ValidTime(value.substr(0, dash)) ||
          !ValidTime(value.substr(dash + 1))) {
        error = "--paging takes HH:MM-HH:MM";
        return false;
      }
      o.pagingStart = value.substr(0, dash);
      o.pagingEnd = value.substr(dash + 1);
    } else if (arg == "--log") {
      if (!take()) return false;
      o.logFileName = value;
    } else if (arg == "--door-files") {
      if (!take()) return false;
      o.doorFilesFrom = value;
    } else if (arg == "--door-program") {
      if (!take()) return false;
      o.doorProgram = value;
    } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
      // A lone "-" does not come here, because of the length test; it goes on as the directory's
      // name.
      error = "unknown option " + arg;
      return false;
    } else if (!haveDir) {
      o.dir = arg;
      haveDir = true;
    } else {
      error = "only one directory may be given";
      return false;
    }
  }
  // A request for help needs no directory.
  if (!haveDir && !command.help) {
    error = "no directory given";
    return false;
  }
  return true;
}

// The shell form is meant for eval, so its values are quoted and its notes are shell comments; the
// other form is plain KEY=value lines without quotes.
std::string DescribeNodeTree(const NodeTree& tree, bool shell) {
  std::string out;
  if (shell) {
    out += "export ZURO_DRIVES=" + ShellQuote(tree.drives) + "\n";
    out += "export RA=" + ShellQuote(tree.raDir) + "\n";
    // Only a hint, because the tree knows the variable's name but not which line carries the call.
    if (!tree.comVariable.empty())
      out += "# set " + tree.comVariable +
             " to the caller's line (fd:N, stdio, tcp:HOST:PORT or serial:DEVICE)\n";
    if (!tree.doorDir.empty()) out += "# door directory: " + tree.doorDir.string() + "\n";
    // Comes last, so the exports are in place before the shell moves to the door's start
    // directory.
    out += "cd " + ShellQuote(tree.startDir.string()) + "\n";
    return out;
  }
  out += "ZURO_DRIVES=" + tree.drives + "\n";
  out += "RA=" + tree.raDir + "\n";
  out += "START_DIR=" + tree.startDir.string() + "\n";
  out += "START_DIR_DOS=" + tree.startDirDos + "\n";
  if (!tree.doorDir.empty()) {
    out += "DOOR_DIR=" + tree.doorDir.string() + "\n";
    out += "DOOR_DIR_DOS=" + tree.doorDirDos + "\n";
  }
  if (!tree.comVariable.empty())
    out += "# set " + tree.comVariable +
           " to the caller's line (fd:N, stdio, tcp:HOST:PORT or serial:DEVICE)\n";
  return out;
}

}  // namespace zuro
