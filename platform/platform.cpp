#include "platform/platform.h"

namespace zuro {

namespace {
Platform installed;
}

Platform& P() { return installed; }

void InstallPlatform(const Platform& platform) { installed = platform; }

}  // namespace zuro
