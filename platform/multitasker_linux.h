// Giving the processor away while the door waits. There is no DESQview on Linux; giving
// up the time slice means sleeping until the sysop types, the caller sends something or
// hangs up, or the next BIOS tick is due, so a waiting node costs next to nothing. A door
// with nothing to do for several ticks sleeps through them, unless a line could lose its
// carrier unseen (a modem's DCD) or a key sequence waits to be completed: those are
// looked at every tick.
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
  // Or the n-th next tick when this says.
  explicit LinuxMultitasker(std::function<uint64_t(uint32_t ticks)> untilTicksAheadUs);
  bool Present() override { return false; }
  // Mirrors the screen (P().view), then sleeps on the descriptors of P().keyboard and
  // P().fossil until one has input, the next tick, or a signal; a stop signal wakes it
  // through its own descriptor, so no signal mask is changed around the sleep.
  void ReleaseTimeSlice() override { Sleep(1); }
  // The same, up to `ticks` ticks from now where nothing needs looking at sooner.
  void Sleep(uint32_t ticks) override;
  // How many sleeps there were and how many lasted longer than to the next tick.
  uint64_t Sleeps() const { return sleeps_; }
  uint64_t LongSleeps() const { return longSleeps_; }

 private:
  std::function<uint64_t(uint32_t)> untilTicksAheadUs_;
  std::vector<pollfd> fds_;  // kept, so a slice costs no allocation
  uint64_t sleeps_ = 0, longSleeps_ = 0;
};

}  // namespace zuro
