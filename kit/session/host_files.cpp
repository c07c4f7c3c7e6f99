#include "kit/session/host_files.h"

#include <algorithm>

#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/share_locks.h"
#include "platform/sysop_report.h"

namespace zuro {

namespace {

constexpr size_t kUserDoesLength = 70;
constexpr uint8_t kPagingHours = 1;
constexpr uint8_t kPagingOff = 2;
constexpr uint8_t kPagingOn = 3;

std::string NodeText() { return LongToStr(CallStateOf().NodeNumber); }

std::string UserDoesPath() { return SemaphoreDir() + "UserDoes." + NodeText(); }

std::string PageStatPath() { return SystemDir() + "PageStat.RA"; }

// Whether a text that StrToLong read as 0 really is a zero ("0", "-0", "$00"), as opposed
// to something that is no number at all.
bool IsZeroNumber(std::string_view text) {
  std::string t = TrimBlanks(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < t.size() && t[i] == '$') ++i;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] != '0') return false;
  return true;
}

// Two characters of a date text from position from (0-based) as a number, low byte only;
// a text too short simply gives fewer characters.
uint8_t DatePart(std::string_view date, size_t from) {
  std::string_view part = from < date.size() ? date.substr(from, 2) : std::string_view{};
  return static_cast<uint8_t>(StrToLong(part));
}

std::string TwoDigits(uint8_t value) { return PadLeftWith(LongToStr(value), 2, '0'); }

std::string LogFileName() {
  std::string name = UpperCase(Get(HostConfig(), hostcfg::LogFileName));
  if (size_t star = name.find("*N"); star != std::string::npos) name.replace(star, 2, NodeText());
  return name;
}

}  // namespace

void WriteLog(std::string_view text) {
  std::string name = LogFileName();

  std::string line = "> ";
  bool shortLog = Get(HostConfig(), hostcfg::ShortLog);
  if (!shortLog) line += Cut(FormatDate(DateStr(), 4), 6) + " ";
  line += TimeStr(true) + " ";
  if (!shortLog)
    line += "RA" + PadLeftWith(NodeText(), 2, '0') + " ";
  else
    line += " ";
  line += Cut(text, kMaxText);
  line += "\r\n";

  // The log belongs to the host; a log that cannot be written never stops the door.
  DosFile log;
  if (DosAppend(name, log) != doserr::kOk) return;
  log.Write(line.data(), line.size());
  log.Close();
}

void ReportLockingTrouble() {
  // Where the nodes share files: the caller's record, the host's system files, its log
  // and its semaphores. Each mount is named once. The record and the system files have
  // been opened by now. A log on a mount where none of them was (or none took its locks)
  // is opened here (nothing is written), so that a log on a mount that cannot lock is
  // told of before its lines go missing; locks are a mount's matter, so a log beside
  // files that locked will lock too.
  // Each path is looked at once: the look that finds its entry tells its device too.
  const std::string logName = LogFileName();
  const SharedPlace logPlace = DosToSharedPlace(logName);
  if (!LocksTakenOnMountOf(logPlace)) {
    DosFile log;
    DosAppend(logName, log);
  }
  std::vector<std::string> dosPaths;
  std::vector<SharedPlace> native;
  for (const std::string& path : {CallStateOf().ExitInfoPath, SystemDir(), logName, SemaphoreDir()}) {
    if (std::find(dosPaths.begin(), dosPaths.end(), path) != dosPaths.end()) continue;
    dosPaths.push_back(path);
    SharedPlace place = path == logName ? logPlace : DosToSharedPlace(path);
    if (!place.native.empty()) native.push_back(std::move(place));
  }
  for (const std::string& line : LockingTroubleAt(native)) {
    SysopReport(line);
    WriteLog(line);
  }
}

void SetUserDoes(std::string_view text) {
  std::string line = Cut(text, kUserDoesLength) + "\r\n";
  // Only a multi-line host shows what the callers on its other lines are doing.
  if (!MultiLine()) return;
  DosFile file;
  if (DosCreate(UserDoesPath(), file) != doserr::kOk) return;
  file.Write(line.data(), line.size());
  file.Close();
}

void ClearUserDoes() {
  // Deleted even on a single-line host: a file left over from an earlier run must not
  // go on telling the who-is-online display that a door is running. Only a multi-line
  // host has had the file written by this run; on any other it is most likely not there.
  if (MultiLine())
    DosErase(UserDoesPath());
  else
    DosEraseLikelyAbsent(UserDoesPath());
}

uint8_t ReadPageStatus() {
  // The file is written only once the sysop has switched paging by hand (the paging-option
  // key, in a door or in the host), so on most systems it is in no spelling at all.
  DosFile file;
  if (DosOpenLikelyAbsent(PageStatPath(), DosAccess::Read, DosShare::DenyNone, file) != doserr::kOk)
    return kPagingHours;
  std::string line;
  bool gotLine = file.ReadLine(line);
  file.Close();
  if (!gotLine) return kPagingHours;
  int32_t value = StrToLong(line);
  if (value == 0 && !IsZeroNumber(line)) return kPagingHours;
  return static_cast<uint8_t>(value);
}

void SetPageStatus(uint8_t value) {
  std::string line = LongToStr(value) + "\r\n";
  DosFile file;
  if (DosCreate(PageStatPath(), file) != doserr::kOk) return;
  file.Write(line.data(), line.size());
  file.Close();
}

bool PagingAllowed() {
  uint8_t day = static_cast<uint8_t>(P().clock->Today().dayOfWeek % 7);
  uint8_t status = ReadPageStatus();
  if (status == kPagingOff) return false;
  if (status == kPagingOn) return true;
  // Any other number in PAGESTAT.RA is taken as the paging hours, like a missing file:
  // only an explicit off or on overrides the sysop's configured hours.
  std::string start = Get(HostConfig(), hostcfg::PagingStart(day));
  std::string end = Get(HostConfig(), hostcfg::PagingEnd(day));
  std::string now = TimeStr();
  if (start < end) return start < now && now < end;
  return now > start || now < end;
}

std::string FormatDate(std::string_view date, uint8_t format) {
  std::string_view d = date.substr(0, date.size() < 8 ? date.size() : 8);
  uint8_t month = DatePart(d, 0);
  uint8_t day = DatePart(d, 3);
  uint8_t year = DatePart(d, 6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year > 99) return "Invalid  ";

  if (format == 0) format = Get(ExitInfo(), exitinfo::DateFormat);
  if (format < 1 || format > 4) format = 4;
  switch (format) {
    case 1: return TwoDigits(day) + "-" + TwoDigits(month) + "-" + TwoDigits(year) + " ";
    case 2: return TwoDigits(month) + "-" + TwoDigits(day) + "-" + TwoDigits(year) + " ";
    case 3: return TwoDigits(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " ";
    default:
      return TwoDigits(day) + "-" + LangPrompt(static_cast<uint16_t>(383 + month)) + "-" +
             TwoDigits(year);
  }
}

std::string FlagsToText(uint8_t flags) {
  std::string text;
  for (unsigned b = flags; b != 0; b >>= 1) text += (b & 1) ? 'X' : '-';
  return PadRightWith(text, 8, '-');
}

}  // namespace zuro
