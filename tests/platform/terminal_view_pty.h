// A pseudo-terminal for the tests of the sysop's terminal: the code under test gets the
// terminal side, the test reads everything drawn on it (a thread keeps reading, so a large
// frame never fills the terminal's buffer) and types on it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zuro::test {

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    slaveName_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~PtyPair() {
    StopReading();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Slave() const { return slave_; }
  const std::string& SlaveName() const { return slaveName_; }
  // In a forked child: a session of its own with this terminal as its controlling
  // terminal, as a sysop's console is; false when the terminal will not take it.
  bool BecomeControllingTerminal() const {
    setsid();
    int tty = open(slaveName_.c_str(), O_RDWR);
    return tty >= 0 && ioctl(tty, TIOCSCTTY, 0) == 0;
  }

  void StartReading() {
    running_ = true;
    reader_ = std::thread([this] {
      char buf[4096];
      while (running_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) {
          if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
      }
    });
  }
  void StopReading() {
    running_ = false;
    if (reader_.joinable()) reader_.join();
  }

  // Waits (at most a generous while) until the output holds needle after what was taken.
  bool WaitFor(const std::string& needle) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return seen_.find(needle, taken_) != std::string::npos; });
  }
  // Everything drawn since the last Take.
  std::string Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = seen_.substr(taken_);
    taken_ = seen_.size();
    return out;
  }
  void Type(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  std::thread reader_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string seen_;
  size_t taken_ = 0;
};

}  // namespace zuro::test
