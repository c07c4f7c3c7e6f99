// A disk that is full for this process: files cannot grow past a few bytes while one
// lives (a file size limit, with the signal it raises ignored, so a write that would grow
// a file fails with an error as on a full disk).
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace zuro::test {

class FullDisk {
 public:
  explicit FullDisk(size_t room = 0) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &savedSignal_);
    rlimit full = saved_;
    full.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &full);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &savedSignal_, nullptr);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  struct sigaction savedSignal_ {};
};

}  // namespace zuro::test
