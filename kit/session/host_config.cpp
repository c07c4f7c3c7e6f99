#include "kit/session/host_config.h"

#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

#include <iterator>

namespace zuro {

namespace {

HostConfigState state;

HostConfigState& State() { return state; }

// The host's files are looked for in the start directory first (a node's own copy),
// then in the system directory. Read-only, deny-write: the host may not change them
// while we read, but every node may read them at once.
uint16_t OpenHostFile(const std::string& startName, const std::string& systemName, DosFile& file) {
  if (DosOpen(CallStateOf().StartDir + startName, DosAccess::Read, DosShare::DenyWrite, file) ==
      doserr::kOk)
    return doserr::kOk;
  return DosOpen(SystemDir() + systemName, DosAccess::Read, DosShare::DenyWrite, file);
}

// Reads up to the record's size over it; bytes beyond a short file keep their presets.
// A read failure on the open file is a run-time fault.
template <size_t Size>
void ReadOver(DosFile& file, Record<Size>& record) {
  Record<Size> in = record;
  size_t got = 0;
  while (got < Size) {
    size_t n = 0;
    uint16_t err = file.Read(in.bytes.data() + got, Size - got, n);
    if (err != doserr::kOk) RunError(err);
    if (n == 0) break;
    got += n;
  }
  record = in;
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

HostConfigState& HostConfigStateOf() { return state; }
HostConfigRecord& HostConfig() { return State().HostConfig; }
ModemConfigRecord& ModemConfig() { return State().ModemConfig; }
const std::string& SystemDir() { return State().SystemDir; }
bool MultiLine() { return Get(HostConfig(), hostcfg::MultiLine); }
std::string SemaphoreDir() {
  std::string dir = AddBackslash(GetTail(HostConfig(), hostcfg::kSemaphoreDir));
  return dir.empty() ? SystemDir() : dir;
}

void PresetHostConfig() {
  HostConfigRecord& cfg = HostConfig();
  // The door's own log until the host's CONFIG.RA names the host's log.
  Set(cfg, hostcfg::LogFileName, CallStateOf().DoorDir + "ZURO.LOG");
  // Black on light grey for the status line, a light grey chat marker.
  Set(cfg, hostcfg::StatusBackground, uint8_t{7});
  Set(cfg, hostcfg::HighlightForeground, uint8_t{7});
}

void LoadHostConfig() {
  HostConfigState& st = State();
  st.SystemDir = Cut(AddBackslash(GetEnv("RA")), kMaxText);

  DosFile config;
  if (OpenHostFile("Config.Ra", "Config.RA", config) != doserr::kOk) {
    WriteLn("\xFE Error opening CONFIG.RA!");
  } else {
    ReadOver(config, st.HostConfig);
    config.Close();
    st.ConfigRead = true;
  }

  st.SystemDir = AddBackslash(Get(st.HostConfig, hostcfg::SystemDir));
  // A single-line host keeps the caller's record in its system directory.
  if (!MultiLine())
    CallStateOf().ExitInfoPath = Cut(DosFullPath(st.SystemDir + "EXITINFO.BBS"), kMaxText);

  if (Get(st.HostConfig, hostcfg::Version) < 0x0200) {
    ExitInfoStateOf().HostFound = false;
    return;
  }

  DosFile modem;
  if (OpenHostFile("Modem.Ra", "Modem.RA", modem) != doserr::kOk) {
    WriteLn("\xFE Error opening MODEM.RA");
    return;
  }
  ReadOver(modem, st.ModemConfig);
  modem.Close();
}

void SetSecurityLevel(uint16_t level) {
  ExitInfoRecord& info = ExitInfo();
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
