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
  // The door's program starts on a long time slice (see StartingTimeSlice); its first
  // sleep, where it begins to wait on ticks, puts it back on the kernel's own.
  void StartingOnALongSlice() { onStartingSlice_ = true; }
  // How many sleeps there were and how many lasted longer than to the next tick.
  uint64_t Sleeps() const { return sleeps_; }
  uint64_t LongSleeps() const { return longSleeps_; }

 private:
  // The door's own clock is asked directly: a wake goes through no function object.
  LinuxBios* bios_ = nullptr;
  std::function<uint64_t(uint32_t)> untilTicksAheadUs_;  // without bios_
  std::vector<pollfd> fds_;  // kept, so a slice costs no allocation
  uint64_t sleeps_ = 0, longSleeps_ = 0;
  bool onStartingSlice_ = false;
};

// On a host where many nodes start at once, every door that is already showing wakes on
// its ticks with a few dozen microseconds of work before its text must leave, while the
// doors starting up want milliseconds each. A starting door asks for a long time slice:
// the kernel then lets any woken process with the ordinary slice run before it, and the
// doors already showing keep their ticks; once it waits on ticks itself it goes back to
// the ordinary slice. Its share of the processor stays the same either way.
constexpr uint64_t kStartingTimeSliceNs = 100'000'000;  // the longest the kernel gives
// Asks the kernel for this time slice for the calling thread (0: the kernel's own). The
// policy and the niceness the host gave stay as they are; a real-time policy is left
// alone. False when the kernel refused or has no slices per thread.
bool SetOwnTimeSlice(uint64_t nanoseconds);

}  // namespace zuro
