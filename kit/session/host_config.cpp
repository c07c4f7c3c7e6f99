#include "kit/session/host_config.h"

#include "kit/session/call.h"
#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

#include <iterator>

namespace zuro {

namespace {

ModuleState<HostConfigState> state;

HostConfigState& OwnHostConfig() { return *state; }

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

}  // namespace

const HostConfigState& HostConfigStateOf() { return state.View(); }
const HostConfigRecord& HostConfig() { return state.View().HostConfig; }
const ModemConfigRecord& ModemConfig() { return state.View().ModemConfig; }
const std::string& SystemDir() { return OwnHostConfig().SystemDir; }
bool MultiLine() { return Get(HostConfig(), hostcfg::MultiLine); }
std::string SemaphoreDir() {
  std::string dir = AddBackslash(GetTail(HostConfig(), hostcfg::kSemaphoreDir));
  return dir.empty() ? SystemDir() : dir;
}

namespace {

// The host's files are looked for in the start directory first (a node's own copy),
// then in the system directory. Read-only, deny-write: the host may not change them
// while we read, but every node may read them at once.
uint16_t OpenInStartOrSystemDir(const std::string& startName, const std::string& systemPath,
                                DosFile& file) {
  if (DosOpen(CallStateOf().StartDir + startName, DosAccess::Read, DosShare::DenyWrite, file) ==
      doserr::kOk)
    return doserr::kOk;
  return DosOpen(systemPath, DosAccess::Read, DosShare::DenyWrite, file);
}

// Where the host's CONFIG.RA lies when it is not in the start directory: RA names it.
std::string SystemDirOfRa() { return Cut(AddBackslash(GetEnv("RA")), kMaxText); }

}  // namespace

uint16_t OpenHostFile(const std::string& startName, const std::string& systemName, DosFile& file) {
  return OpenInStartOrSystemDir(startName, SystemDir() + systemName, file);
}

uint16_t OpenConfigRa(DosFile& file) {
  return OpenInStartOrSystemDir("Config.Ra", SystemDirOfRa() + "Config.RA", file);
}

void ForgetHostConfig() { OwnHostConfig().ConfigRead = false; }

void SetHostFound(bool found) { OwnHostConfig().HostFound = found; }

void ClearHostRecords() {
  OwnHostConfig().HostConfig.bytes.fill(0);
  OwnHostConfig().ModemConfig.bytes.fill(0);
}

void PresetHostConfig() {
  HostConfigRecord& cfg = OwnHostConfig().HostConfig;
  // The door's own log until the host's CONFIG.RA names the host's log.
  Set(cfg, hostcfg::LogFileName, CallStateOf().DoorDir + "ZURO.LOG");
  // Black on light grey for the status line, a light grey chat marker.
  Set(cfg, hostcfg::StatusBackground, uint8_t{7});
  Set(cfg, hostcfg::HighlightForeground, uint8_t{7});
}

void LoadHostConfig() {
  DosFile none;
  LoadHostConfig(none);
}

void LoadHostConfig(DosFile& opened) {
  HostConfigState& st = OwnHostConfig();
  st.SystemDir = SystemDirOfRa();

  DosFile config = std::move(opened);
  if (!config.IsOpen() && OpenConfigRa(config) != doserr::kOk) {
    WriteLn("\xFE Error opening CONFIG.RA!");
  } else {
    ReadOver(config, st.HostConfig);
    config.Close();
    st.ConfigRead = true;
  }

  st.SystemDir = AddBackslash(Get(st.HostConfig, hostcfg::SystemDir));
  // A single-line host keeps the caller's record in its system directory.
  if (!MultiLine()) SetExitInfoPath(Cut(DosFullPath(st.SystemDir + "EXITINFO.BBS"), kMaxText));

  if (Get(st.HostConfig, hostcfg::Version) < 0x0200) {
    st.HostFound = false;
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

}  // namespace zuro
