#include "kit/session/host_config.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
HostConfigRecord& HostConfig() { static std::remove_reference_t<HostConfigRecord&> v; return v; }
ModemConfigRecord& ModemConfig() { static std::remove_reference_t<ModemConfigRecord&> v; return v; }
const std::string& SystemDir() { static std::remove_reference_t<const std::string&> v; return v; }
bool MultiLine() { return {}; }
std::string SemaphoreDir() { return {}; }
void PresetHostConfig() {}
void LoadHostConfig() {}
void SetSecurityLevel(uint16_t) {}

}  // namespace zuro
