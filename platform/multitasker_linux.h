// Giving the processor away while the door waits. There is no DESQview on Linux; giving
// up the time slice means sleeping until the sysop types, the caller sends something or
// the next BIOS tick is due, so a waiting node costs next to nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bios_linux.h"
#include "platform/platform.h"

namespace zuro {

class LinuxMultitasker : public Multitasker {
 public:
  // The next tick is due when bios says.
  explicit LinuxMultitasker(LinuxBios* bios);
  // Or when this says, in microseconds from now (for a test that must see what wakes it).
  explicit LinuxMultitasker(std::function<uint64_t()> untilNextTickUs);
  bool Present() override { return false; }
  // Mirrors the screen (P().view), then sleeps on the descriptors of P().keyboard and
  // P().fossil until one has input, the next tick, or a signal.
  void ReleaseTimeSlice() override;

 private:
  std::function<uint64_t()> untilNextTickUs_;
  std::vector<pollfd> fds_;  // kept, so a slice costs no allocation
};

}  // namespace zuro
