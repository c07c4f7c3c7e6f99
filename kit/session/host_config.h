// The host's own configuration: CONFIG.RA and MODEM.RA (read once, never written), the
// system directory, and the security change with its LIMITS.RA lookup.
#pragma once

#include <cstdint>
#include <string>

#include "kit/session/records.h"

namespace zuro {

struct HostConfigState {
  HostConfigRecord HostConfig;
  ModemConfigRecord ModemConfig;
  std::string SystemDir;
  bool ConfigRead = false;
};

// The host configuration's state, owned here; a fresh kit resets it.
HostConfigState& HostConfigStateOf();

HostConfigRecord& HostConfig();
ModemConfigRecord& ModemConfig();
const std::string& SystemDir();
bool MultiLine();
// The semaphore directory with a backslash, or SystemDir when CONFIG.RA names none.
std::string SemaphoreDir();

// Presets of DoorStart that stand until CONFIG.RA is read over them.
void PresetHostConfig();
void LoadHostConfig();
void SetSecurityLevel(uint16_t level);

}  // namespace zuro
