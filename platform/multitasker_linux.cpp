#include "platform/multitasker_linux.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "platform/every_step.h"
#include "platform/program_end.h"

namespace zuro {

// The poll set's room is taken with the object, so that a wake reads the set from the
// same page as the rest of the multitasker rather than from a block of its own.
constexpr size_t kUsualPollFds = 8;

LinuxMultitasker::LinuxMultitasker(LinuxBios* bios) : bios_(bios) { fds_.reserve(kUsualPollFds); }

LinuxMultitasker::LinuxMultitasker(std::function<uint64_t()> untilNextTickUs)
    : untilTicksAheadUs_([f = std::move(untilNextTickUs)](uint32_t) { return f(); }) {
  fds_.reserve(kUsualPollFds);
}

LinuxMultitasker::LinuxMultitasker(std::function<uint64_t(uint32_t)> untilTicksAheadUs)
    : untilTicksAheadUs_(std::move(untilTicksAheadUs)) {
  fds_.reserve(kUsualPollFds);
}

namespace {

// The kernel's sched_attr in its first form (48 bytes); the kernel's own header for it
// clashes with the C library's sched.h.
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // for an ordinary policy: the time slice asked for, 0 the default
  uint64_t deadline;
  uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

}  // namespace

bool SetOwnTimeSlice(uint64_t nanoseconds) {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
  if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) return false;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = nanoseconds;
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

ZURO_EVERY_STEP void LinuxMultitasker::Sleep(uint32_t ticks) {
  Platform& p = P();
  if (onStartingSlice_) [[unlikely]] {
    onStartingSlice_ = false;
    SetOwnTimeSlice(0);
  }
  if (p.view) p.view->Refresh();
  fds_.clear();
  if (p.keyboard) p.keyboard->AddPollFds(fds_);
  const size_t lineFds = fds_.size();
  if (p.fossil) p.fossil->AddPollFds(fds_);
  if (ticks == 0) ticks = 1;
  if (ticks > 1 && ((p.fossil && !p.fossil->HangUpWakesSleep()) ||
                    (p.keyboard && p.keyboard->HoldingPartOfAKey())))
    ticks = 1;

  const size_t lineEnd = fds_.size();
  // A stop signal makes its descriptor readable, so one that arrives after the look at the
  // flag below still cuts the sleep short instead of waiting for the end of a long one.
  const int stopFd = StopSignalFd();
  if (stopFd >= 0) {
    // Field by field: as one aggregate the compiler loads the events and revents from a
    // constant in read-only data, on a page no other part of a wake reads.
    pollfd& stop = fds_.emplace_back();
    stop.fd = stopFd;
    stop.events = POLLIN;
  }
  // Without that descriptor the stop signals are held back from the look until the sleep
  // itself, which lets them through.
  sigset_t old;
  if (stopFd < 0) [[unlikely]] {
    const sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stops, &old);
  }
  if (PendingStopSignal()) {
    if (stopFd < 0) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return;
  }
  uint64_t us = bios_ ? bios_->MicrosecondsToTicksAhead(ticks) : untilTicksAheadUs_(ticks);
  // The sysop's screen must not stay behind the door's output while the door waits.
  if (p.view)
    if (uint64_t owed = p.view->RedrawOwedInUs(); owed > 0 && owed < us) us = owed;
  timespec timeout{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
  ++sleeps_;
  if (ticks > 1) ++longSleeps_;
  // Woken early by input, or by a signal (EINTR): either way the kit's next poll looks.
  int ready = ppoll(fds_.data(), fds_.size(), &timeout, stopFd < 0 ? &old : nullptr);
  if (stopFd < 0) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (ready >= 0 && p.fossil) p.fossil->PollResult(fds_.data() + lineFds, lineEnd - lineFds);
}

}  // namespace zuro
