// The host's own configuration: CONFIG.RA and MODEM.RA (read once, never written), the
// system directory, and the security change with its LIMITS.RA lookup.
#pragma once

#include <cstdint>
#include <string>

#include "kit/session/records.h"
#include "platform/dos_files.h"

namespace zuro {

struct HostConfigState {
  HostConfigRecord HostConfig;
  ModemConfigRecord ModemConfig;
  std::string SystemDir;
  bool ConfigRead = false;
  // A host this kit serves: CONFIG.RA seen, readable and of RemoteAccess 2.00 or later.
  bool HostFound = false;
};

// The host configuration's state, owned here; a fresh kit resets it.
const HostConfigState& HostConfigStateOf();

const HostConfigRecord& HostConfig();
const ModemConfigRecord& ModemConfig();
const std::string& SystemDir();
bool MultiLine();
// The semaphore directory with a backslash, or SystemDir when CONFIG.RA names none.
std::string SemaphoreDir();

// The host's files are looked for in the start directory first (a node's own copy),
// then in the system directory; read-only, deny-write.
uint16_t OpenHostFile(const std::string& startName, const std::string& systemName, DosFile& file);

// Nothing of an earlier start counts: no CONFIG.RA read, both records empty.
void ForgetHostConfig();
void ClearHostRecords();
// Presets of DoorStart that stand until CONFIG.RA is read over them.
void PresetHostConfig();
// Opens CONFIG.RA where LoadHostConfig reads it (the start directory's, else the one in
// the directory RA names), without changing anything.
uint16_t OpenConfigRa(DosFile& file);
// Reads CONFIG.RA and MODEM.RA; a CONFIG.RA that cannot be read or is too old takes
// HostFound back. A CONFIG.RA already opened by OpenConfigRa is read from there.
void LoadHostConfig();
void LoadHostConfig(DosFile& opened);
void SetHostFound(bool found);

}  // namespace zuro
