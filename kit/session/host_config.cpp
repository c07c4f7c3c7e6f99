#include "kit/session/host_config.h"

#include "kit/kit.h"
#include "kit/util/strings.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
HostConfigRecord& HostConfig() { return K().hostConfig.HostConfig; }
ModemConfigRecord& ModemConfig() { return K().hostConfig.ModemConfig; }
const std::string& SystemDir() { return K().hostConfig.SystemDir; }
bool MultiLine() { return Get(HostConfig(), hostcfg::MultiLine); }
std::string SemaphoreDir() {
  std::string dir = AddBackslash(GetTail(HostConfig(), hostcfg::kSemaphoreDir));
  return dir.empty() ? SystemDir() : dir;
}
void PresetHostConfig() {}
void LoadHostConfig() {}
void SetSecurityLevel(uint16_t) {}

}  // namespace zuro
