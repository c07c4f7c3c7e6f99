#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "platform/system_call.h"

namespace zuro {

namespace {

// The seed: eight bytes of the kernel's entropy (one system call; std::random_device
// probes the processor first, and on a virtual host every probe traps to the hypervisor
// at each start). Where the kernel has no getrandom, /dev/urandom; where neither can be
// read, the clock and the process id, which still differ between two nodes started
// together.
uint64_t Seed() {
  uint64_t seed = 0;
  if (RetryOnEintr([&] { return getrandom(&seed, sizeof seed, GRND_NONBLOCK); }) ==
      static_cast<ssize_t>(sizeof seed))
    return seed;
  int fd = RetryOnEintr([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); });
  if (fd >= 0) {
    ssize_t got = RetryOnEintr([&] { return ::read(fd, &seed, sizeof seed); });
    ::close(fd);
    if (got == static_cast<ssize_t>(sizeof seed)) return seed;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
         (static_cast<uint64_t>(getpid()) << 48);
}

}  // namespace

// SplitMix64: one addition and two multiplications a number, every 64-bit value once per
// period, a state of eight bytes. Nothing here needs a generator fit for secrets.
uint64_t RandomNumber() {
  static uint64_t state = Seed();
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace zuro
