// The floor under a show: what any program that shows the door's script to a caller on a
// loopback socket must do at the least, in a process forked from a benchmark: connect,
// sleep to the tick the show starts at, send the screen's bytes, then for every step sleep
// to its tick and send the step's bytes, the closing wait and a clear, and hang up. What
// the door costs beyond this is the door's own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "door/mail_script.h"
#include "platform/bios_linux.h"

namespace zuro::bench {

// The ticks a step waits before it is shown, as DoorDelay counts them.
inline uint32_t StepTicks(const ScriptStep& step) {
  uint32_t ticks = 0;
  for (uint16_t ms : step.waits) ticks += (ms + 27u) / 55u;
  return ticks;
}

inline void Pin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// The floor's show on the caller listening at port, from startTick on, its clock taken
// from the anchor the parent read (a forked child of a threaded program takes no locks);
// never returns.
[[noreturn]] inline void FloorShow(uint16_t port, const std::vector<int>& cpus, uint32_t startTick,
                                   const TickAnchor& anchor) {
  Pin(cpus);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  LinuxBios bios(anchor);
  static const char screen[2048] = {};
  static const char step[24] = {};
  auto sendAll = [&](const char* bytes, size_t n) { (void)!send(fd, bytes, n, MSG_NOSIGNAL); };
  uint32_t tick = startTick;
  auto sleepTo = [&](uint32_t ticks) {
    tick += ticks;
    for (;;) {
      uint64_t now = bios.MicrosecondsSinceMidnight();
      uint64_t due = TickStartMicroseconds(tick);
      if (now >= due) return;
      uint64_t us = due - now;
      timespec t{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
      pollfd p{fd, POLLIN, 0};
      ppoll(&p, 1, &t, nullptr);
    }
  };
  sleepTo(0);
  sendAll(screen, sizeof screen);
  for (const ScriptStep& s : kGotMailScript.steps) {
    sleepTo(StepTicks(s));
    sendAll(step, sizeof step);
  }
  sleepTo((kGotMailScript.closingWait + 27u) / 55u);
  sendAll(step, 16);
  close(fd);
  _exit(0);
}

}  // namespace zuro::bench
