// Many callers at once on one host: N real gotmail shows (default 250), each on its own
// generated node and its own loopback caller, all pinned to two processors (default 0 and
// 1, as taskset would). The benchmark is the callers: the kernel timestamps what reaches
// each caller's socket, and the benchmark finds each step of the show in it (and reports
// the same for when the callers, one thread for all, got round to reading it). Reports the CPU time
// and peak resident size of a show, and for every step its lateness against the BIOS tick it was
// due at (median, p99, max), with the steps that missed their tick window (a step must arrive
// before the next tick, and the ticks between two steps must be the ones the script waits).
// It also counts how many steps fell due at the same tick boundary.
//
// With --floor the same run then measures the floor under the doors: N bare processes, forked
// from the benchmark and pinned the same way, that do nothing but what a show must do on the
// line: send the screen, sleep to each step's tick, send a step's bytes, and hang up. The
// ratio of the doors' lateness to the floor's is measured on this machine at this moment.
//
//   concurrent_shows_bench [--shows N] [--cpus 0,1] [--floor]
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/door_process.h"
#include "bench/support/floor_show.h"
#include "door/mail_script.h"
#include "platform/bios_linux.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace {

using namespace zuro;
using namespace zuro::bench;
namespace fs = std::filesystem;

struct Caller {
  std::vector<uint64_t> arrivals;  // day microseconds each receive's data reached the socket
  std::vector<uint64_t> reads;     // and the callers got round to reading it
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  int shows = 250;
  bool floor = false;
  std::vector<int> cpus = {0, 1};
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--floor") == 0) floor = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--floor") == 0) --i;
    if (std::strcmp(argv[i], "--shows") == 0) shows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cpus") == 0) {
      cpus.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string c; std::getline(list, c, ',');) cpus.push_back(std::atoi(c.c_str()));
    }
  }
  // The callers stay off the doors' processors where the machine has others.
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
    cpu_set_t others = mine;
    for (int c : cpus) CPU_CLR(c, &others);
    if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
  }

  fs::path scratch = ScratchDir("concurrent-shows");
  std::vector<NodeTree> nodes;
  for (int i = 0; i < shows; ++i)
    nodes.push_back(
        MakeShowNode(scratch / ("node" + std::to_string(i)), {}, BuildDir() / "gotmail"));

  // The callers' clock is the doors': the local time of day, run on the monotonic clock
  // from one reading of both clocks taken back to back, the time zone loaded first.
  tzset();
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  const uint64_t anchorMono = MonotonicUs();
  tm local{};
  time_t seconds = real.tv_sec;
  localtime_r(&seconds, &local);
  const uint64_t anchorDay =
      (static_cast<uint64_t>(local.tm_hour) * 3600u + static_cast<uint64_t>(local.tm_min) * 60u +
       static_cast<uint64_t>(local.tm_sec)) *
          1000000ull +
      static_cast<uint64_t>(real.tv_nsec) / 1000ull;
  auto dayUs = [&](uint64_t mono) {
    return (anchorDay + (mono - anchorMono)) % kMicrosecondsPerDay;
  };
  // What arrives is stamped by the kernel as it reaches the caller's socket, on the real-time
  // clock: a burst of steps at one tick takes the callers themselves a while to read, and
  // that time is the benchmark's, not the doors'.
  const int64_t anchorRealUs = static_cast<int64_t>(real.tv_sec) * 1000000 + real.tv_nsec / 1000;
  auto dayUsOfReal = [&](const timespec& t) {
    int64_t us = static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    return static_cast<uint64_t>(static_cast<int64_t>(anchorDay) + (us - anchorRealUs)) %
           kMicrosecondsPerDay;
  };

  // The floor starts each show at the tick a door's screen reached its caller (counted from
  // the first), so the floor has the doors' load at every tick.
  std::vector<uint32_t> screenTicks = {0};
  uint32_t floorStart = 0;
  auto run = [&](bool bare) {
    const TickAnchor anchor = ReadTickAnchor(SystemAnchorClocks());
    if (bare) floorStart = LinuxBios(anchor).TickCount() + 20;  // the forks are done by then
    uint16_t port = 0;
    int listener = ListenLoopback(port, shows + 16);
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);

    DoorStart how;
    how.cpus = cpus;
    std::vector<pid_t> pids;
    for (int i = 0; i < shows; ++i) {
      if (!bare) {
        pids.push_back(StartDoor(nodes[static_cast<size_t>(i)], port, how));
        continue;
      }
      pid_t pid = fork();
      if (pid == 0)
        FloorShow(port, cpus, floorStart + screenTicks[static_cast<size_t>(i) % screenTicks.size()],
                  anchor);
      pids.push_back(pid);
    }

    std::map<int, Caller> callers;
    int finished = 0, accepted = 0;
    std::vector<char> buffer(65536);
    std::vector<epoll_event> events(256);
    while (finished < shows) {
      int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 30000);
      if (n <= 0) {
        if (n == 0) break;  // nothing for 30 s: a show is stuck
        continue;
      }
      uint64_t now = MonotonicUs();
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listener) {
          int c;
          while ((c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            int on = 1;
            setsockopt(c, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = c;
            epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
            callers[c];
            ++accepted;
          }
          continue;
        }
        Caller& caller = callers[fd];
        bool got = false;
        uint64_t arrived = dayUs(now);
        for (;;) {
          iovec io{buffer.data(), buffer.size()};
          alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
          msghdr m{};
          m.msg_iov = &io;
          m.msg_iovlen = 1;
          m.msg_control = control;
          m.msg_controllen = sizeof control;
          ssize_t r = recvmsg(fd, &m, 0);
          if (r > 0) {
            if (!got) {
              for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                  timespec t{};
                  std::memcpy(&t, CMSG_DATA(c), sizeof t);
                  arrived = dayUsOfReal(t);
                }
              }
            }
            got = true;
            continue;
          }
          if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            caller.done = true;
            epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            close(fd);
            ++finished;
          }
          break;
        }
        if (got) {
          caller.arrivals.push_back(arrived);
          caller.reads.push_back(dayUs(now));
        }
      }
    }

    std::vector<double> cpu, rss;
    for (pid_t pid : pids) {
      DoorEnd end = WaitDoor(pid);
      cpu.push_back(CpuSeconds(end.usage) * 1000.0);
      rss.push_back(static_cast<double>(end.usage.ru_maxrss));
    }

    // Receives closer than 2 ms are one step (a step leaves the door in one send, two steps
    // are a tick apart less what the first was late by); the first group is the screen.
    const auto& steps = kGotMailScript.steps;
    const double tickUs = 1e6 * 65536.0 / 1193180.0;
    struct Lateness {
      std::vector<double> ms;
      size_t outside = 0, unparsed = 0;
    };
    auto measure = [&](std::vector<uint64_t> Caller::*times) {
      Lateness l;
      for (auto& [fd, caller] : callers) {
        std::vector<uint64_t> groups;
        for (uint64_t t : caller.*times)
          if (groups.empty() || t - groups.back() >= 2000) groups.push_back(t);
        // The screen, the steps, and the clearing after the closing wait.
        if (groups.size() != steps.size() + 2) {
          ++l.unparsed;
          continue;
        }
        uint32_t previousTick = 0;
        for (size_t g = 1; g < groups.size(); ++g) {
          uint64_t us = groups[g];
          uint32_t tick = TicksSinceMidnight(static_cast<uint32_t>(us / 1000000),
                                             static_cast<uint32_t>(us % 1000000));
          double late = static_cast<double>(us - TickStartMicroseconds(tick)) / 1000.0;
          l.ms.push_back(late);
          uint32_t expected =
              g == 1 ? 0
                     : (g - 1 < steps.size() ? StepTicks(steps[g - 1])
                                             : (kGotMailScript.closingWait + 27u) / 55u);
          bool inWindow = late < tickUs / 1000.0 && (g == 1 || tick - previousTick == expected);
          if (!inWindow) ++l.outside;
          previousTick = tick;
        }
      }
      return l;
    };
    const Lateness arrived = measure(&Caller::arrivals);
    const Lateness read = measure(&Caller::reads);
    close(ep);
    close(listener);

    // How many steps reached their callers in each tick: the doors due at one boundary.
    std::map<uint32_t, double> perTick;
    for (auto& [fd, caller] : callers)
      for (uint64_t t : caller.arrivals)
        perTick[TicksSinceMidnight(static_cast<uint32_t>(t / 1000000),
                                   static_cast<uint32_t>(t % 1000000))] += 1;
    std::vector<double> load;
    for (auto& [tick, count] : perTick) load.push_back(count);
    if (!bare) {
      screenTicks.clear();
      for (auto& [fd, caller] : callers)
        if (!caller.arrivals.empty()) {
          uint64_t t = caller.arrivals.front();
          screenTicks.push_back(TicksSinceMidnight(static_cast<uint32_t>(t / 1000000),
                                                   static_cast<uint32_t>(t % 1000000)));
        }
      if (screenTicks.empty()) screenTicks = {0};
      uint32_t first = *std::min_element(screenTicks.begin(), screenTicks.end());
      for (uint32_t& t : screenTicks) t -= first;
    }

    std::printf("%s%d shows at once on processors", bare ? "FLOOR (bare processes): " : "", shows);
    for (int c : cpus) std::printf(" %d", c);
    std::printf(" (%d called, %d ended)\n", accepted, finished);
    std::printf("sends due at one tick: median %5.0f, p90 %5.0f, max %5.0f (%zu ticks)\n",
                Median(load), Percentile(load, 90), Percentile(load, 100), load.size());
    std::printf("CPU per show:        median %7.2f ms, max %7.2f ms\n", Median(cpu),
                Percentile(cpu, 100));
    std::printf("peak RSS per show:   median %7.0f KB, max %7.0f KB\n", Median(rss),
                Percentile(rss, 100));
    std::printf("step lateness:       median %7.2f ms, p99 %7.2f ms, max %7.2f ms (%zu steps)\n",
                Median(arrived.ms), Percentile(arrived.ms, 99), Percentile(arrived.ms, 100),
                arrived.ms.size());
    std::printf("steps off their tick: %zu; shows not parsed: %zu\n", arrived.outside,
                arrived.unparsed);
    std::printf(
        "as the callers read them: median %.2f ms, p99 %.2f ms, max %.2f ms; off their tick %zu, "
        "not "
        "parsed %zu\n",
        Median(read.ms), Percentile(read.ms, 99), Percentile(read.ms, 100), read.outside,
        read.unparsed);
  };
  run(false);
  if (floor) run(true);
  std::error_code ec;
  if (std::getenv("ZURO_BENCH_KEEP") == nullptr) fs::remove_all(scratch, ec);
  return 0;
}
