#include "platform/multitasker_linux.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

#include <utility>

#include "platform/program_end.h"

namespace zuro {

LinuxMultitasker::LinuxMultitasker(LinuxBios* bios)
    : untilNextTickUs_([bios] { return bios->MicrosecondsToNextTick(); }) {}

LinuxMultitasker::LinuxMultitasker(std::function<uint64_t()> untilNextTickUs)
    : untilNextTickUs_(std::move(untilNextTickUs)) {}

void LinuxMultitasker::ReleaseTimeSlice() {
  Platform& p = P();
  if (p.view) p.view->Refresh();
  fds_.clear();
  if (p.keyboard) p.keyboard->AddPollFds(fds_);
  if (p.fossil) p.fossil->AddPollFds(fds_);
  if (PendingStopSignal()) return;
  uint64_t us = untilNextTickUs_();
  timespec timeout{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
  // Woken early by input, or by a signal (EINTR): either way the kit's next poll looks.
  ppoll(fds_.data(), fds_.size(), &timeout, nullptr);
}

}  // namespace zuro
