#include "kit/session/exit_info.h"

#include "kit/session/call.h"
#include "kit/session/host_config.h"
#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/every_step.h"
#include "platform/program_end.h"
#include "platform/sysop_report.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

ModuleState<ExitInfoState> state;

ExitInfoState& OwnExitInfo() { return *state; }

const CallState& Call() { return CallStateOf(); }

// Reads until size bytes are in or the file ends; got is what arrived.
uint16_t ReadFully(DosFile& file, uint8_t* data, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    size_t n = 0;
    uint16_t err = file.Read(data + got, size - got, n);
    if (err != doserr::kOk) return err;
    if (n == 0) break;
    got += n;
  }
  return doserr::kOk;
}

// One line "where and why" for the sysop's report: the DOS path, where it leads on this
// host, and the system's words for the error.
std::string PathTrouble(const std::string& path, uint16_t error) {
  return path + " (" + DosWhere(path) + "): " + DosErrorTextFor(path, error);
}

[[noreturn]] void ExitInfoWriteFailed(uint16_t error) {
  SysopReport("the caller's record could not be written back: " +
              PathTrouble(Call().ExitInfoPath, error));
  WriteLn("Error while opening: ", Call().ExitInfoPath, " (Write)");
  WriteLn("Please check this out and run again.");
  Write("\x07\x07\x07");
  Halt(0);
}

// Why no host was found, in the host's terms: where CONFIG.RA was looked for and what the
// drive map makes of it.
std::string NoHostCause(bool seen) {
  if (seen) {
    // CONFIG.RA is there but gave no usable record.
    std::string path =
        DosFindFile("Config.RA") ? "Config.Ra" : AddBackslash(GetEnv("RA")) + "Config.RA";
    std::string full = DosFullPath(path);
    if (HostConfigStateOf().ConfigRead)
      return "CONFIG.RA at " + full + " (" + DosWhere(full) + ") is older than RemoteAccess 2.00";
    DosFile probe;
    uint16_t error = DosOpen(full, DosAccess::Read, DosShare::DenyWrite, probe);
    return "CONFIG.RA could not be read: " +
           PathTrouble(full, error ? error : doserr::kAccessDenied);
  }
  std::string ra = GetEnv("RA");
  std::string here = DosGetCurrentDir();
  std::string text = "CONFIG.RA not found in ";
  if (TrimBlanks(ra).empty())
    text += "the current directory " + here + " (" + DosWhere(here) + ") and RA is not set";
  else
    text += AddBackslash(ra) + " (" + DosWhere(AddBackslash(ra)) + ") nor the current directory " +
            here + " (" + DosWhere(here) + ")";
  return text + "; " + DriveMapReport();
}

// The download-limit column of a LIMITS.RA record for a connection speed.
size_t DownloadColumn(uint16_t baud) {
  static constexpr uint16_t kSpeeds[] = {300,  1200,  2400,  4800,  7200,
                                         9600, 12000, 14400, 16800, 19200};
  if (baud == 0) return limits::kLocalCall;
  for (size_t i = 0; i < std::size(kSpeeds); ++i)
    if (kSpeeds[i] == baud) return 4 + 2 * i;
  return limits::kOtherSpeed;
}

}  // namespace

const ExitInfoState& ExitInfoStateOf() { return state.View(); }

ZURO_EVERY_STEP const ExitInfoRecord& ExitInfo() { return state.View().ExitInfo; }

void ClearExitInfo() { OwnExitInfo().ExitInfo.bytes.fill(0); }

void ChargeMinutes(int16_t minutes) {
  ExitInfoRecord& rec = OwnExitInfo().ExitInfo;
  Set(rec, exitinfo::TimeLeft, static_cast<uint16_t>(Get(rec, exitinfo::TimeLeft) - minutes));
  Set(rec, exitinfo::Elapsed, static_cast<int16_t>(Get(rec, exitinfo::Elapsed) + minutes));
}

void ForgetExitInfo() { OwnExitInfo().ExitInfoRead = false; }

void RevokeAccess() { Set(OwnExitInfo().ExitInfo, exitinfo::Security, uint16_t{0}); }

void SetStatusPage(uint8_t page) { Set(OwnExitInfo().ExitInfo, exitinfo::StatusLine, page); }
void SetSysopNext(bool next) { Set(OwnExitInfo().ExitInfo, exitinfo::SysopNext, next); }
void DropChatRequest() { Set(OwnExitInfo().ExitInfo, exitinfo::WantChat, false); }
void SetCallerLanguage(uint8_t language) {
  Set(OwnExitInfo().ExitInfo, exitinfo::Language, language);
}

std::string DorInfoPath() { return (MultiLine() ? Call().StartDir : SystemDir()) + "DorInfo1.Def"; }

void DetectHost() {
  SetHostFound(false);
  // A CONFIG.RA that opens is the host's; only one that does not is looked for by name,
  // to tell a host whose CONFIG.RA cannot be read from no host at all.
  DosFile config;
  bool seen = OpenConfigRa(config) == doserr::kOk;
  if (!seen) seen = DosFindFile("Config.RA").has_value();
  if (!seen) seen = DosFindFile(AddBackslash(GetEnv("RA")) + "Config.RA").has_value();
  if (seen) {
    // LoadHostConfig takes this back when CONFIG.RA cannot be read or is too old.
    SetHostFound(true);
    LoadHostConfig(config);
  }
  if (!HostConfigStateOf().HostFound) {
    if (HostConfigStateOf().ConfigRead)
      WriteLn(" \xFE Incompatible Remote Access version");
    else
      WriteLn(" \xFE No BBS system detected, halting !");
    SysopReport(NoHostCause(seen));
    Halt(0);
  }
}

void ReadExitInfo() {
  ExitInfoState& st = OwnExitInfo();
  if (!HostConfigStateOf().HostFound && !st.ExitInfoWritten) return;

  // Deny-write: the record must not change under us while it is read.
  DosFile file;
  if (uint16_t error = DosOpen(Call().ExitInfoPath, DosAccess::Read, DosShare::DenyWrite, file)) {
    WriteLn("\xFE Error opening EXITINFO.BBS! (READ)");
    SysopReport("the caller's record EXITINFO.BBS could not be read: " +
                PathTrouble(Call().ExitInfoPath, error));
    Halt(0);
  }
  // A short file is taken as far as it goes; the rest of the record stays as it was.
  ExitInfoRecord in = st.ExitInfo;
  size_t got = 0;
  uint16_t err = ReadFully(file, in.bytes.data(), in.bytes.size(), got);
  if (err != doserr::kOk) RunError(err);
  file.Close();
  st.ExitInfo = in;

  if (Get(st.ExitInfo, exitinfo::TimeLeft) == 0) Set(st.ExitInfo, exitinfo::TimeLeft, uint16_t{1});
  SetCallerTerminal((Get(st.ExitInfo, exitinfo::Attribute) & 0x08) != 0,
                    (Get(st.ExitInfo, exitinfo::Attribute2) & 0x02) != 0);
  st.ExitInfoRead = true;
}

void WriteExitInfo() {
  ExitInfoState& st = OwnExitInfo();
  if (!st.ExitInfoRead) Halt(0);

  // The host's file must already be there: a record the host never left is not made up.
  // Deny-all keeps every other program out while the record is rewritten.
  DosFile file;
  if (uint16_t error = DosOpen(Call().ExitInfoPath, DosAccess::ReadWrite, DosShare::DenyAll, file))
    ExitInfoWriteFailed(error);

  Set(st.ExitInfo, exitinfo::TimeOfCreation, TimeStr());

  // A record only partly on the disk (disk full, a write error) is no record: the host
  // would read a mix of the caller's old and new values. Such a write ends the door the
  // way a failed open does, and the record does not count as written. The file has just
  // been opened, so the record goes to its start without a seek.
  if (uint16_t error = file.Write(st.ExitInfo.bytes.data(), st.ExitInfo.bytes.size()))
    ExitInfoWriteFailed(error);
  if (uint16_t error = file.Close()) ExitInfoWriteFailed(error);
  st.ExitInfoWritten = true;
}

void ReadDropFiles() {
  ExitInfoState& st = OwnExitInfo();

  // DORINFO1.DEF: only the COM port of its fourth line ("COM2") is taken.
  std::string dorinfo = DorInfoPath();
  DosFile drop;
  if (DosOpen(dorinfo, DosAccess::Read, DosShare::Compatibility, drop) == doserr::kOk) {
    std::string line;
    for (int i = 0; i < 4; ++i) {
      line.clear();
      if (!drop.ReadLine(line, 80)) break;
    }
    // A fourth line too short to name a port (or no fourth line at all) gives port 0,
    // as a missing file does: a remote call then stops at the driver's start.
    SetComPortNumber(line.size() >= 4 ? static_cast<uint8_t>(static_cast<uint8_t>(line[3]) - 48)
                                      : 0);
    drop.Close();
  }

  // USERON.BBS: who is on which line. Deny-none: every node keeps it open at times.
  DosFile userOn;
  if (DosOpen(SystemDir() + "UserOn.BBS", DosAccess::Read, DosShare::DenyNone, userOn) !=
      doserr::kOk)
    return;
  const std::string name = Get(ExitInfo(), exitinfo::UserName);
  // An empty name would claim the host's first free line, whose record is empty too.
  for (uint32_t index = 0; index <= 0xFFFF; ++index) {
    UserOnRecord rec;
    size_t got = 0;
    if (ReadFully(userOn, rec.bytes.data(), rec.bytes.size(), got) != doserr::kOk) break;
    if (got < rec.bytes.size()) break;  // the end, or a partial record the host never finished
    if (name.empty() || Get(rec, useron::Name) != name) continue;
    SetNodeNumber(Get(rec, useron::Line));
    st.UserOnIndex = static_cast<uint16_t>(index);
    st.UserOn = rec;
    st.UserOnFound = true;
  }
  userOn.Close();
}

void UpdateUserOn() {
  ExitInfoState& st = OwnExitInfo();
  if (!st.UserOnFound) return;
  Set(st.UserOn, useron::Name, Get(ExitInfo(), exitinfo::UserName));
  Set(st.UserOn, useron::Handle, Get(ExitInfo(), exitinfo::Handle));
  Set(st.UserOn, useron::City, Get(ExitInfo(), exitinfo::Location));

  // Deny-none and one positioned write of our own record: the other nodes keep writing
  // theirs at the same time.
  DosFile file;
  if (DosOpen(SystemDir() + "UserOn.BBS", DosAccess::ReadWrite, DosShare::DenyNone, file) !=
      doserr::kOk)
    return;
  if (file.Seek(static_cast<uint64_t>(st.UserOnIndex) * UserOnRecord::kSize) == doserr::kOk)
    file.Write(st.UserOn.bytes.data(), st.UserOn.bytes.size());
  file.Close();
}

void SetSecurityLevel(uint16_t level) {
  ExitInfoRecord& info = OwnExitInfo().ExitInfo;
  DosFile file;
  if (OpenHostFile("LIMITS.RA", "LIMITS.RA", file) == doserr::kOk) {
    LimitsRecord best;
    // The record with the highest level not above the requested one wins; a level-0
    // record is never taken. A partial record at the end (a file the host's editor left
    // short) is ignored, and so is the rest after a read error: the sysop's key must
    // not fail the door over a damaged limits file. There is one record per level, so
    // more records than levels is no limits file.
    for (uint32_t records = 0; records <= 0xFFFF; ++records) {
      LimitsRecord rec;
      size_t got = 0;
      bool failed = false;
      while (got < LimitsRecord::kSize) {
        size_t n = 0;
        if (file.Read(rec.bytes.data() + got, LimitsRecord::kSize - got, n) != doserr::kOk) {
          failed = true;
          break;
        }
        if (n == 0) break;
        got += n;
      }
      if (failed || got < LimitsRecord::kSize) break;
      uint16_t recLevel = Get(rec, limits::Security);
      if (recLevel > Get(best, limits::Security) && recLevel <= level) best = rec;
    }
    file.Close();

    int32_t daily = Get(best, limits::DailyTime);
    int32_t elapsed = Get(info, exitinfo::Elapsed);
    int32_t left = daily > elapsed ? daily - elapsed : 1;
    // The tick takes a count above 60000 for one that went below zero and ends the call;
    // a generous limit plus a negative Elapsed must not read as that.
    if (left > 60000) left = 60000;
    Set(info, exitinfo::TimeLeft, static_cast<uint16_t>(left));
    Set(info, exitinfo::DownloadLimit,
        Get(best, limits::DownloadAt(DownloadColumn(Get(info, exitinfo::Baud)))));
  }
  Set(info, exitinfo::Security, level);
}

}  // namespace zuro
