// Many callers at once on one host: N real gotmail shows (default 1000), each on its own
// generated node and its own loopback caller, all pinned to two processors (default 0 and
// 1, as taskset would), and then, in the same run, N floor shows the same way.
//
// The show's bytes are known before any door runs: the kit works them out in this process
// (expected_show.h), each step with the ticks it waits. Every caller's stream must be
// exactly those bytes; the callers read each part of the show (the start, then each step)
// apart, the kernel stamps each receive with the time its data reached the caller's socket,
// and a step has arrived with the receive that brings its last byte. A step is due on the
// tick its wait ends on, counted as the door's delay counts: from the tick the step before
// it (the screen, for the first) arrived in, or, when that one arrived late, from the tick
// it was due on if that is where this one arrived. Its lateness is its arrival against the
// start of that tick, whatever tick it arrived in; it is late when it did not arrive within
// its tick, and early (a fault as much) when it arrived before it. A show whose stream does not
// hold exactly the show is a failure, reported and counted as one, never dropped.
//
// The floor is zuro_floor_show, started exactly as the doors are: exec'd, pinned, one per
// caller, sending the same bytes after the same waits, and nothing else. Both kinds are
// started through zuro_bench_spawner, a small static process, so each show's peak resident
// size is the program's own and not this benchmark's.
//
// The last line of the output sums the run up:
//   crowd: shows N/N counted, door p99 X ms, floor p99 Y ms, ratio R, steps late S%
//
//   concurrent_shows_bench [--shows N] [--cpus 0,1]
#include <fcntl.h>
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
#include "bench/support/expected_show.h"
#include "bench/support/show_file.h"
#include "platform/bios_linux.h"

namespace {

using namespace zuro;
using namespace zuro::bench;
namespace fs = std::filesystem;

struct Caller {
  std::string bytes;
  size_t part = 0;  // the part of the show (the start, then each step) being received
  // For every receive: how much of the stream had come with it, and when it reached the
  // socket (microseconds of the local day, from the kernel's stamp).
  std::vector<std::pair<size_t, uint64_t>> receives;
};

struct Figures {
  size_t shows = 0, counted = 0;
  std::map<std::string, size_t> failures;  // why a show could not be counted, and how often
  std::vector<double> lateMs;              // every step of every counted show
  size_t steps = 0, late = 0, early = 0;
  std::vector<double> dueAtOneTick;  // steps due at each tick of the run
  std::vector<double> cpuMs, rssKb;
  size_t abnormalEnds = 0;
};

uint32_t TickOf(uint64_t dayUs) {
  return TicksSinceMidnight(static_cast<uint32_t>(dayUs / 1000000),
                            static_cast<uint32_t>(dayUs % 1000000));
}

// Finds the steps of one caller's stream and measures each against its tick.
void MeasureShow(const Caller& caller, const ShowBytes& show, const std::string& tail,
                 Figures& f, std::map<uint32_t, double>& due) {
  ++f.shows;
  if (caller.bytes != show.start + tail) {
    ++f.failures[caller.bytes.empty()                           ? "nothing received"
                 : caller.bytes.size() < show.start.size() + tail.size() ? "stream cut short"
                                                                   : "stream differs from the show"];
    return;
  }
  // When the stream had reached offset `end`: the stamp of the receive that completed it.
  auto arrival = [&](size_t end) {
    auto it = std::lower_bound(
        caller.receives.begin(), caller.receives.end(), end,
        [](const std::pair<size_t, uint64_t>& r, size_t e) { return r.first < e; });
    return it->second;  // the whole tail was received, so one exists
  };
  size_t end = show.start.size();
  ++f.counted;
  // The screen, for the first step, counts as on time.
  uint32_t previousArrived = TickOf(arrival(end)), previousDue = previousArrived;
  auto ahead = [](uint32_t tick, uint32_t of) {  // ticks from `of` on to `tick`, midnight seen
    const uint32_t d = (tick + kTicksPerDay - of) % kTicksPerDay;
    return d < kTicksPerDay / 2 ? static_cast<int64_t>(d)
                                : static_cast<int64_t>(d) - static_cast<int64_t>(kTicksPerDay);
  };
  for (const ShowStep& step : show.steps) {
    end += step.bytes.size();
    const uint64_t at = arrival(end);
    const uint32_t tick = TickOf(at);
    // The door's delay counts from the tick it begins in, just after the step before was
    // sent: the tick that step arrived in. When that step arrived late (its lateness
    // already counted) it may have been sent on its own tick and only reached the caller
    // after the boundary, so the tick it was due on counts as the start as well.
    const uint32_t byArrival = (previousArrived + step.ticks) % kTicksPerDay;
    const uint32_t byDue = (previousDue + step.ticks) % kTicksPerDay;
    const uint32_t dueTick = ahead(tick, byArrival) >= 0 ? byArrival : byDue;
    f.lateMs.push_back(
        (static_cast<double>(at) - static_cast<double>(TickStartMicroseconds(dueTick))) / 1000.0);
    ++f.steps;
    const int64_t off = ahead(tick, dueTick);
    if (off > 0) ++f.late;
    if (off < 0) ++f.early;
    due[dueTick] += 1;
    previousArrived = tick;
    previousDue = dueTick;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int shows = 1000;
  std::vector<int> cpus = {0, 1};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--floor") == 0) continue;  // the floor always runs now
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--shows") == 0) shows = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--cpus") == 0) {
      cpus.clear();
      std::stringstream list(argv[++i]);
      for (std::string c; std::getline(list, c, ',');) cpus.push_back(std::atoi(c.c_str()));
    }
  }
  if (shows < 1) shows = 1;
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
  const ShowBytes show = ExpectedGotMailShow(nodes[0].doorDir);
  const std::string tail = show.Tail();
  // Where each part of the show ends in the stream.
  std::vector<size_t> partEnds = {show.start.size()};
  for (const ShowStep& step : show.steps) partEnds.push_back(partEnds.back() + step.bytes.size());
  const std::string showFile = (scratch / "show.bin").string();
  if (!WriteShowFile(showFile, show)) {
    std::fprintf(stderr, "benchmark: cannot write %s\n", showFile.c_str());
    return 1;
  }

  // The kernel stamps receives on the real-time clock; the doors' ticks are counted from
  // the local time of day.
  tzset();
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  tm local{};
  time_t seconds = real.tv_sec;
  localtime_r(&seconds, &local);
  const int64_t anchorDay =
      (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 +
      real.tv_nsec / 1000;
  const int64_t anchorRealUs = static_cast<int64_t>(real.tv_sec) * 1000000 + real.tv_nsec / 1000;
  auto dayUsOfReal = [&](const timespec& t) {
    int64_t us = static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    int64_t day = static_cast<int64_t>(kMicrosecondsPerDay);
    return static_cast<uint64_t>(((anchorDay + (us - anchorRealUs)) % day + day) % day);
  };

  auto run = [&](bool floor) {
    uint16_t port = 0;
    int listener = ListenLoopback(port, shows + 16);
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);

    Spawner spawner(cpus);
    for (int i = 0; i < shows; ++i) {
      Command c = DoorCommand(nodes[static_cast<size_t>(i)], port, "gotmail");
      if (floor) c.arguments = {(BuildDir() / "bench" / "zuro_floor_show").string(), showFile};
      spawner.Start(c);
    }

    std::map<int, Caller> callers;
    std::vector<Caller> ended;
    int accepted = 0;
    std::vector<char> buffer(65536);
    std::vector<epoll_event> events(256);
    bool stuck = false;
    while (static_cast<int>(ended.size()) < shows) {
      int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 30000);
      if (n <= 0) {
        if (n == 0) {
          stuck = true;  // nothing for 30 s: the shows still open are failures
          break;
        }
        continue;
      }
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
        for (;;) {
          // Never past the end of the part being received: the kernel stamps a receive
          // with the time its last packet arrived, so one that took the end of a step and
          // the next step's bytes would date the first by the second.
          while (caller.part < partEnds.size() && caller.bytes.size() >= partEnds[caller.part])
            ++caller.part;
          const size_t most = caller.part < partEnds.size()
                                  ? std::min(buffer.size(), partEnds[caller.part] - caller.bytes.size())
                                  : buffer.size();
          iovec io{buffer.data(), most};
          alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
          msghdr m{};
          m.msg_iov = &io;
          m.msg_iovlen = 1;
          m.msg_control = control;
          m.msg_controllen = sizeof control;
          ssize_t r = recvmsg(fd, &m, 0);
          if (r > 0) {
            uint64_t at = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
              if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t{};
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                at = dayUsOfReal(t);
              }
            if (at == 0) {
              timespec t{};
              clock_gettime(CLOCK_REALTIME, &t);
              at = dayUsOfReal(t);
            }
            caller.bytes.append(buffer.data(), static_cast<size_t>(r));
            caller.receives.emplace_back(caller.bytes.size(), at);
            continue;
          }
          if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            ended.push_back(std::move(caller));
            callers.erase(fd);
            epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            close(fd);
          }
          break;
        }
      }
    }
    // Shows still open when the run gave up are measured as they stand (and fail).
    for (auto& [fd, caller] : callers) {
      ended.push_back(std::move(caller));
      close(fd);
    }
    close(ep);
    close(listener);
    const std::vector<DoorEnd> ends = spawner.Finish();

    Figures f;
    std::map<uint32_t, double> due;
    for (const Caller& caller : ended) MeasureShow(caller, show, tail, f, due);
    // A show whose program never called is a failure too.
    for (int i = accepted; i < shows; ++i) {
      ++f.shows;
      ++f.failures["never called"];
    }
    for (auto& [tick, count] : due) f.dueAtOneTick.push_back(count);
    for (const DoorEnd& e : ends) {
      if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) ++f.abnormalEnds;
      f.cpuMs.push_back(CpuSeconds(e.usage) * 1000.0);
      f.rssKb.push_back(static_cast<double>(e.usage.ru_maxrss));
    }

    std::printf("%s: %d shows at once on processors", floor ? "FLOOR (zuro_floor_show)" : "DOORS",
                shows);
    for (int c : cpus) std::printf(" %d", c);
    std::printf(" (%d called, %zu counted, %zu ended other than with 0%s)\n", accepted,
                f.counted, f.abnormalEnds, stuck ? "; gave up after 30 s of silence" : "");
    for (auto& [why, count] : f.failures) std::printf("  not counted: %zu, %s\n", count, why.c_str());
    std::printf("steps due at one tick: median %5.0f, p90 %5.0f, max %5.0f (%zu ticks)\n",
                Median(f.dueAtOneTick), Percentile(f.dueAtOneTick, 90),
                Percentile(f.dueAtOneTick, 100), f.dueAtOneTick.size());
    std::printf("CPU per show:        median %7.2f ms, max %7.2f ms\n", Median(f.cpuMs),
                Percentile(f.cpuMs, 100));
    std::printf("peak RSS per show:   median %7.0f KB, max %7.0f KB (the starter's own %ld KB)\n",
                Median(f.rssKb), Percentile(f.rssKb, 100), spawner.OwnPeakKb());
    std::printf("step lateness:       median %7.2f ms, p99 %7.2f ms, max %7.2f ms (%zu steps)\n",
                Median(f.lateMs), Percentile(f.lateMs, 99), Percentile(f.lateMs, 100), f.steps);
    std::printf("steps off their tick: %zu late, %zu early\n", f.late, f.early);
    return f;
  };
  const Figures doors = run(false);
  const Figures floor = run(true);
  std::error_code ec;
  if (std::getenv("ZURO_BENCH_KEEP") == nullptr) fs::remove_all(scratch, ec);

  const double doorP99 = Percentile(doors.lateMs, 99), floorP99 = Percentile(floor.lateMs, 99);
  std::printf("crowd: shows %zu/%zu counted, door p99 %.2f ms, floor p99 %.2f ms, ratio %.2f, "
              "steps late %.2f%%\n",
              doors.counted, doors.shows, doorP99, floorP99,
              floorP99 > 0 ? doorP99 / floorP99 : 0.0,
              doors.steps > 0 ? 100.0 * static_cast<double>(doors.late) / static_cast<double>(doors.steps)
                              : 100.0);
  return doors.counted == doors.shows && floor.counted == floor.shows ? 0 : 1;
}
