// zuro_bench_spawner: starts programs for a benchmark that itself is large, so that what a
// started program reports as its peak resident size is its own. The kernel keeps the
// largest resident size a process had, and at exec that includes the copy of the parent it
// was forked from: a door forked straight from a benchmark holding a thousand nodes would
// report the benchmark's size. This small program, linked statically so that it stays far
// below a door's size, is exec'd once, forks and execs each program it is asked for, and
// reports how each one ended.
//
// Requests on standard input, until it closes: a count of strings, then each string as a
// length and its bytes (numbers four bytes little-endian): the working directory, the
// processors to pin to ("0,1", or empty), the number of arguments, the arguments, then the
// environment. Each started program gets a new session and /dev/null as its standard
// streams, as a host starts a headless node's door.
//
// Replies on standard output, one for every program once it has ended and all have been
// started, in the order they end: request index, wait status, user and system time in
// microseconds, peak resident size in KB (eight bytes each, the index and status four).
// Last comes index -1 with the spawner's own peak resident size in the size field.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/full_io.h"

using zuro::bench::ReadFull;
using zuro::bench::WriteFull;

namespace {



bool ReadNumber(uint32_t& v) {
  unsigned char b[4];
  if (!ReadFull(0, b, 4)) return false;
  v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
      static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool ReadRequest(std::vector<std::string>& strings) {
  uint32_t count = 0;
  if (!ReadNumber(count) || count < 3 || count > 4096) return false;
  strings.assign(count, {});
  for (std::string& s : strings) {
    uint32_t n = 0;
    if (!ReadNumber(n) || n > 65536) return false;
    s.resize(n);
    if (n != 0 && !ReadFull(0, s.data(), n)) return false;
  }
  return true;
}

struct Reply {
  int32_t index;
  int32_t status;
  int64_t userUs;
  int64_t systemUs;
  int64_t maxRssKb;
};

// The largest resident size of this process's own memory (not what the kernel carried
// over from the benchmark at exec).
int64_t OwnPeakKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoll(line + 6, nullptr, 10);
  std::fclose(f);
  return kb;
}

[[noreturn]] void Exec(std::vector<std::string>& s) {
  if (!s[1].empty()) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const char* c = s[1].c_str(); *c != '\0';) {
      CPU_SET(std::atoi(c), &set);
      const char* comma = std::strchr(c, ',');
      if (comma == nullptr) break;
      c = comma + 1;
    }
    sched_setaffinity(0, sizeof set, &set);
  }
  setsid();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  if (chdir(s[0].c_str()) != 0) _exit(127);
  size_t argc = static_cast<size_t>(std::atoi(s[2].c_str()));
  if (argc == 0 || 3 + argc > s.size()) _exit(127);
  std::vector<char*> args, env;
  for (size_t i = 3; i < 3 + argc; ++i) args.push_back(s[i].data());
  for (size_t i = 3 + argc; i < s.size(); ++i) env.push_back(s[i].data());
  args.push_back(nullptr);
  env.push_back(nullptr);
  execve(args[0], args.data(), env.data());
  _exit(127);
}

}  // namespace

int main() {
  std::vector<pid_t> started;
  std::vector<std::string> strings;
  while (ReadRequest(strings)) {
    pid_t pid = fork();
    if (pid == 0) Exec(strings);
    started.push_back(pid);  // a failed fork ends as index with status -1 below
  }
  size_t left = 0;
  for (size_t i = 0; i < started.size(); ++i) {
    if (started[i] > 0) {
      ++left;
      continue;
    }
    Reply r{static_cast<int32_t>(i), -1, 0, 0, 0};
    WriteFull(1, &r, sizeof r);
  }
  while (left > 0) {
    int status = 0;
    rusage u{};
    pid_t pid = wait4(-1, &status, 0, &u);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < started.size(); ++i) {
      if (started[i] != pid) continue;
      Reply r{static_cast<int32_t>(i), status,
              static_cast<int64_t>(u.ru_utime.tv_sec) * 1000000 + u.ru_utime.tv_usec,
              static_cast<int64_t>(u.ru_stime.tv_sec) * 1000000 + u.ru_stime.tv_usec,
              static_cast<int64_t>(u.ru_maxrss)};
      WriteFull(1, &r, sizeof r);
      --left;
      break;
    }
  }
  Reply last{-1, 0, 0, 0, OwnPeakKb()};
  WriteFull(1, &last, sizeof last);
  return 0;
}
