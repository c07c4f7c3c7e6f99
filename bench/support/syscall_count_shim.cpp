// Counts a door's system calls on its lines and files, loaded into the door with
// LD_PRELOAD by the benchmarks: every send and receive with its size, the receives that
// found nothing (EAGAIN), the reads from files, the sleeps. At exit the counts are
// written to the file named by ZURO_SYSCOUNT_FILE as "name value" lines.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// kUnknown must stay zero: the static table below starts zeroed, so every descriptor begins as not
// yet looked up.
enum Kind : uint8_t { kUnknown = 0, kLine, kFile, kOther };
constexpr int kFds = 4096;
Kind kinds[kFds];

struct Counts {
  std::atomic<uint64_t> sends{0}, sentBytes{0}, receives{0}, emptyReceives{0}, receivedBytes{0},
      fileReads{0}, fileReadBytes{0}, polls{0};
} counts;

// Asks fstat once per descriptor and keeps the answer until close clears it. A descriptor outside
// 0 to 4095 is kOther, which read and write leave uncounted; a failed fstat gives kOther too but
// is not kept, so the next call asks again.
Kind KindOf(int fd) {
  if (fd < 0 || fd >= kFds) return kOther;
  if (kinds[fd] == kUnknown) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return kOther;
    // Pipes and character devices count as lines along with sockets, so a read from a terminal
    // adds to the receives.
    kinds[fd] = S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ? kLine
                : S_ISREG(st.st_mode)                                               ? kFile
                                                                                    : kOther;
  }
  return kinds[fd];
}

// RTLD_NEXT finds the definition after this library in the search order; calling the plain name
// here would come back into the wrapper.
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Tests errno, so it must still hold what the real call left. A result of -1 with EAGAIN adds one
// to receives and one to emptyReceives; a result of 0 adds to receives alone.
void Received(ssize_t r) {
  ++counts.receives;
  if (r > 0) counts.receivedBytes += static_cast<uint64_t>(r);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++counts.emptyReceives;
}

// Adds the bytes accepted, not those asked for: a send of 100 that returns 60 adds 60.
void Sent(ssize_t r) {
  ++counts.sends;
  if (r > 0) counts.sentBytes += static_cast<uint64_t>(r);
}

// Runs on a normal exit; a process ended by _exit or a signal writes no counts.
__attribute__((destructor)) void Report() {
  const char* path = std::getenv("ZURO_SYSCOUNT_FILE");
  if (path == nullptr) return;
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  std::fprintf(
      f,
      "sends %llu\nsent_bytes %llu\nreceives %llu\nempty_receives %llu\nreceived_bytes %llu\n"
      "file_reads %llu\nfile_read_bytes %llu\npolls %llu\n",
      (unsigned long long)counts.sends.load(), (unsigned long long)counts.sentBytes.load(),
      (unsigned long long)counts.receives.load(), (unsigned long long)counts.emptyReceives.load(),
      (unsigned long long)counts.receivedBytes.load(), (unsigned long long)counts.fileReads.load(),
      (unsigned long long)counts.fileReadBytes.load(), (unsigned long long)counts.polls.load());
  std::fclose(f);
}

}  // namespace

extern "C" {

ssize_t send(int fd, const void* buf, size_t len, int flags) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int)>("send");
  ssize_t r = real(fd, buf, len, flags);
  int e = errno;
  Sent(r);
  errno = e;
  return r;
}

ssize_t recv(int fd, void* buf, size_t len, int flags) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, int)>("recv");
  ssize_t r = real(fd, buf, len, flags);
  int e = errno;
  Received(r);
  errno = e;
  return r;
}

ssize_t read(int fd, void* buf, size_t len) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t r = real(fd, buf, len);
  int e = errno;
  Kind k = KindOf(fd);
  if (k == kLine) {
    // KindOf may have changed errno through fstat, and Received needs the read's own value to
    // recognise an empty receive.
    errno = e;
    Received(r);
  } else if (k == kFile) {
    ++counts.fileReads;
    if (r > 0) counts.fileReadBytes += static_cast<uint64_t>(r);
  }
  errno = e;
  return r;
}

ssize_t write(int fd, const void* buf, size_t len) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  ssize_t r = real(fd, buf, len);
  int e = errno;
  if (KindOf(fd) == kLine) Sent(r);
  errno = e;
  return r;
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  // Cleared before the real close, since another thread may be given the same number as soon as it
  // is free.
  if (fd >= 0 && fd < kFds) kinds[fd] = kUnknown;
  return real(fd);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  static auto real = Next<int (*)(struct pollfd*, nfds_t, int)>("poll");
  // Counted before the call, so a poll that fails or times out counts as well; ppoll adds to the
  // same counter.
  ++counts.polls;
  return real(fds, n, timeout);
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask) {
  static auto real =
      Next<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
  ++counts.polls;
  return real(fds, n, timeout, mask);
}

}  // extern "C"
