#include "platform/platform.h"

namespace zuro {

namespace {
Platform installed;
}

Platform& P() { return installed; }

void InstallPlatform(const Platform& platform) { installed = platform; }

size_t FossilDriver::TransmitBlock(uint16_t port, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if ((Status(port) & kFossilCarrierDetect) == 0) break;  // the rest is dropped
    Transmit(port, bytes[i]);
  }
  return count;
}

}  // namespace zuro
