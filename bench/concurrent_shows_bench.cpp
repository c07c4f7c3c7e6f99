// Many callers at once on one host: N real gotmail shows (default 1000), each on its own
// generated node and its own loopback caller, all pinned to two processors (default 0 and
// 1, as taskset would), against N floor shows the same way. The crowds take turns, door
// and floor, over several rounds (door, floor, floor, door, door, floor, ...), so that what
// else the machine is doing falls on both sides alike; each round's figures and each
// pair's ratio are printed, then the figures of all rounds together.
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
// The callers are read by several threads (default 4, off the shows' processors). A
// caller that falls behind distorts the stamps: the kernel merges a socket's queued
// packets, and a merged one carries the newest packet's stamp, so a step read after the
// next had come may be dated by the next (late), and the step after it then looks early.
// Every step read while a later one already waited is counted ("read behind"), for both
// kinds, so a reader can see whether the figures were the callers' or the shows'.
//
// The floor is zuro_floor_show, started exactly as the doors are: exec'd, pinned, one per
// caller, sending the same bytes after the same waits, and nothing else. Both kinds are
// started through zuro_bench_spawner, a small static process, so each show's peak resident
// size is the program's own and not this benchmark's.
//
// The last line of the output sums all rounds up (every step of every round, pooled):
//   crowd: shows N/N counted, door p99 X ms, floor p99 Y ms, ratio R, steps late S%
//
//   concurrent_shows_bench [--shows N] [--cpus 0,1] [--rounds PAIRS] [--readers N]
//                          [--door PROGRAM]
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/door_process.h"
#include "bench/support/expected_show.h"
#include "bench/support/show_file.h"
#include "bench/support/stamped_receive.h"
#include "platform/bios_linux.h"

namespace {

using namespace zuro;
using namespace zuro::bench;
namespace fs = std::filesystem;

struct Receive {
  size_t end;   // how much of the stream had come with it
  uint64_t at;  // when it reached the socket: microseconds of the local day, the kernel's stamp
  bool behind;  // it ended a part while bytes of a later part already waited
};

struct Caller {
  int fd = -1;
  std::string bytes;
  size_t part = 0;  // the part of the show (the start, then each step) being received
  std::vector<Receive> receives;
  bool ended = false;
};

struct Figures {
  size_t shows = 0, counted = 0;
  std::map<std::string, size_t> failures;  // why a show could not be counted, and how often
  std::vector<double> lateMs;              // every step of every counted show
  // The same apart: steps that arrived while shows of the crowd were still starting, and after.
  std::vector<double> lateMsStarting, lateMsSettled;
  size_t steps = 0, late = 0, early = 0, readBehind = 0;
  std::vector<double> dueAtOneTick;  // steps due at each tick of the run
  std::vector<double> cpuMs, rssKb;
  size_t abnormalEnds = 0;
  long starterPeakKb = 0;
  size_t gaveUp = 0;         // crowds given up after 30 s of silence
  double screensOverMs = 0;  // from the first show's screen to the last one's (one crowd)

  void Add(const Figures& o) {
    shows += o.shows;
    counted += o.counted;
    for (auto& [why, count] : o.failures) failures[why] += count;
    auto append = [](std::vector<double>& to, const std::vector<double>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    append(lateMs, o.lateMs);
    append(lateMsStarting, o.lateMsStarting);
    append(lateMsSettled, o.lateMsSettled);
    steps += o.steps;
    late += o.late;
    early += o.early;
    readBehind += o.readBehind;
    append(dueAtOneTick, o.dueAtOneTick);
    append(cpuMs, o.cpuMs);
    append(rssKb, o.rssKb);
    abnormalEnds += o.abnormalEnds;
    starterPeakKb = std::max(starterPeakKb, o.starterPeakKb);
    gaveUp += o.gaveUp;
  }
};

uint32_t TickOf(uint64_t dayUs) {
  return TicksSinceMidnight(static_cast<uint32_t>(dayUs / 1000000),
                            static_cast<uint32_t>(dayUs % 1000000));
}

// Ticks from `of` on to `tick`, midnight seen.
int64_t Ahead(uint32_t tick, uint32_t of) {
  const uint32_t d = (tick + kTicksPerDay - of) % kTicksPerDay;
  return d < kTicksPerDay / 2 ? static_cast<int64_t>(d)
                              : static_cast<int64_t>(d) - static_cast<int64_t>(kTicksPerDay);
}

bool Whole(const Caller& caller, const ShowBytes& show, const std::string& tail) {
  return caller.bytes == show.start + tail;
}

// The receive that completed the stream up to offset `end` (the stream is whole).
const Receive& CompletedAt(const Caller& caller, size_t end) {
  return *std::lower_bound(caller.receives.begin(), caller.receives.end(), end,
                           [](const Receive& r, size_t e) { return r.end < e; });
}

// Finds the steps of one caller's stream and measures each against its tick. Steps that
// arrived before `settledFrom` (the last show's screen) came while the crowd was starting.
void MeasureShow(const Caller& caller, const ShowBytes& show, const std::string& tail,
                 uint64_t settledFrom, Figures& f, std::map<uint32_t, double>& due) {
  ++f.shows;
  if (!Whole(caller, show, tail)) {
    ++f.failures[caller.bytes.empty() ? "nothing received"
                 : caller.bytes.size() < show.start.size() + tail.size()
                     ? "stream cut short"
                     : "stream differs from the show"];
    return;
  }
  size_t end = show.start.size();
  ++f.counted;
  // The screen, for the first step, counts as on time.
  const Receive& screen = CompletedAt(caller, end);
  // A screen read after the first step had come may carry that step's stamp.
  if (screen.behind) ++f.readBehind;
  uint32_t previousArrived = TickOf(screen.at), previousDue = previousArrived;
  for (const ShowStep& step : show.steps) {
    end += step.bytes.size();
    const Receive& r = CompletedAt(caller, end);
    const uint64_t at = r.at;
    const uint32_t tick = TickOf(at);
    // The door's delay counts from the tick it begins in, just after the step before was
    // sent: the tick that step arrived in. When that step arrived late (its lateness
    // already counted) it may have been sent on its own tick and only reached the caller
    // after the boundary, so the tick it was due on counts as the start as well.
    const uint32_t byArrival = (previousArrived + step.ticks) % kTicksPerDay;
    const uint32_t byDue = (previousDue + step.ticks) % kTicksPerDay;
    const uint32_t dueTick = Ahead(tick, byArrival) >= 0 ? byArrival : byDue;
    const double lateMs =
        (static_cast<double>(at) - static_cast<double>(TickStartMicroseconds(dueTick))) / 1000.0;
    f.lateMs.push_back(lateMs);
    (at < settledFrom ? f.lateMsStarting : f.lateMsSettled).push_back(lateMs);
    ++f.steps;
    const int64_t off = Ahead(tick, dueTick);
    if (off > 0) ++f.late;
    if (off < 0) ++f.early;
    if (r.behind) ++f.readBehind;
    due[dueTick] += 1;
    previousArrived = tick;
    previousDue = dueTick;
  }
}

int64_t anchorDay = 0, anchorRealUs = 0;

// The kernel stamps receives on the real-time clock; the doors' ticks are counted from the
// local time of day.
uint64_t DayUsOfReal(const timespec& t) {
  int64_t us = static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  int64_t day = static_cast<int64_t>(kMicrosecondsPerDay);
  return static_cast<uint64_t>(((anchorDay + (us - anchorRealUs)) % day + day) % day);
}

void AnchorDay() {
  tzset();
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  tm local{};
  time_t seconds = real.tv_sec;
  localtime_r(&seconds, &local);
  anchorDay =
      (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 +
      real.tv_nsec / 1000;
  anchorRealUs = static_cast<int64_t>(real.tv_sec) * 1000000 + real.tv_nsec / 1000;
}

// Reads every receive there is on one caller's socket; false when the show has ended.
bool ReadCaller(Caller& caller, const std::vector<size_t>& partEnds, std::vector<char>& buffer) {
  for (;;) {
    // Never past the end of the part being received: the kernel stamps a receive with the
    // time its last packet arrived, so one that took the end of a step and the next step's
    // bytes would date the first by the second.
    while (caller.part < partEnds.size() && caller.bytes.size() >= partEnds[caller.part])
      ++caller.part;
    const size_t most = caller.part < partEnds.size()
                            ? std::min(buffer.size(), partEnds[caller.part] - caller.bytes.size())
                            : buffer.size();
    const StampedReceive received = ReceiveStamped(caller.fd, buffer.data(), most);
    const ssize_t r = received.bytes;
    if (r > 0) {
      uint64_t at = received.stamped ? DayUsOfReal(received.at) : 0;
      if (at == 0) {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        at = DayUsOfReal(t);
      }
      caller.bytes.append(buffer.data(), static_cast<size_t>(r));
      // A part just completed while more already waits: its stamp may be a later part's.
      bool behind = false;
      if (caller.part < partEnds.size() && caller.bytes.size() == partEnds[caller.part]) {
        int queued = 0;
        behind = ioctl(caller.fd, SIOCINQ, &queued) == 0 && queued > 0;
      }
      caller.receives.push_back({caller.bytes.size(), at, behind});
      continue;
    }
    if (r == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    return true;
  }
}

// The callers' threads run before the machine's other work where the benchmark may ask
// for it (a real-time policy at its lowest priority, or else a niceness of -10): a caller
// that waits behind a build reads late, and the kernel merges what waits in its socket.
// Their work is a few receives a step. Says what it got.
std::string CallersFirst() {
  // Reset on fork: nothing this thread starts may inherit the policy (a door started from
  // it would run real-time and never be preempted by a woken one).
  sched_param fifo{};
  fifo.sched_priority = 1;
  if (sched_setscheduler(static_cast<pid_t>(gettid()), SCHED_FIFO | SCHED_RESET_ON_FORK, &fifo) ==
      0)
    return "real-time (FIFO 1)";
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10) == 0) return "nice -10";
  return "ordinary (the benchmark may not raise them)";
}

void CallersAsUsual() {
  sched_param other{};
  sched_setscheduler(static_cast<pid_t>(gettid()), SCHED_OTHER, &other);
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 0);
}

struct Setup {
  int shows;
  std::vector<int> cpus;
  int readers;
  std::vector<NodeTree> nodes;
  ShowBytes show;
  std::string tail, showFile;
  std::vector<size_t> partEnds;  // where each part of the show ends in the stream
};

// One crowd: every show of one kind started at once, every caller read to its end.
Figures RunCrowd(const Setup& s, bool floor) {
  uint16_t port = 0;
  int listener = ListenLoopback(port, s.shows + 16);
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  // Set before any caller is accepted: what a door sends before its caller is accepted
  // waits in the socket with its stamp.
  int stampsOn = 1;
  setsockopt(listener, SOL_SOCKET, SO_TIMESTAMPNS, &stampsOn, sizeof stampsOn);

  std::atomic<int> ended{0};
  std::atomic<uint64_t> lastActivityUs{MonotonicUs()};
  std::atomic<bool> stop{false};
  std::vector<int> epolls;
  std::vector<std::thread> readers;
  for (int r = 0; r < s.readers; ++r) {
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epolls.push_back(ep);
    readers.emplace_back([&, ep] {
      CallersFirst();
      std::vector<char> buffer(65536);
      std::vector<epoll_event> events(256);
      while (!stop.load()) {
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int i = 0; i < n; ++i) {
          Caller& caller = *static_cast<Caller*>(events[i].data.ptr);
          if (caller.ended) continue;
          if (!ReadCaller(caller, s.partEnds, buffer)) {
            epoll_ctl(ep, EPOLL_CTL_DEL, caller.fd, nullptr);
            caller.ended = true;
            ++ended;
          }
          lastActivityUs.store(MonotonicUs());
        }
      }
    });
  }

  // The starter is started before this thread goes first: it and the shows it starts
  // run as any program does.
  Spawner spawner(s.cpus);
  // The starter is fed from a thread of its own: the first shows call while the last are
  // still being asked for, and a caller accepted late finds its screen and first steps
  // merged in its socket.
  std::thread feeder([&] {
    for (int i = 0; i < s.shows; ++i) {
      Command c = DoorCommand(s.nodes[static_cast<size_t>(i)], port, "gotmail");
      if (floor) c.arguments = {(BuildDir() / "bench" / "zuro_floor_show").string(), s.showFile};
      spawner.Start(c);
    }
  });
  // The thread that accepts the callers goes first as well while the crowd runs.
  CallersFirst();

  // Accepted here, read by the reader threads in turn; each caller is only ever touched by
  // its reader until the readers have stopped.
  std::vector<std::unique_ptr<Caller>> callers;
  bool stuck = false;
  while (ended.load() < s.shows) {
    // The last activity is read first: a reader may stamp one between the two reads.
    const uint64_t last = lastActivityUs.load();
    if (MonotonicUs() > last + 30000000u) {
      stuck = true;  // nothing for 30 s: the shows still open are failures
      break;
    }
    if (static_cast<int>(callers.size()) < s.shows) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c;
      while ((c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
        int on = 1;
        setsockopt(c, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        auto caller = std::make_unique<Caller>();
        caller->fd = c;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = caller.get();
        epoll_ctl(epolls[callers.size() % epolls.size()], EPOLL_CTL_ADD, c, &e);
        callers.push_back(std::move(caller));
        lastActivityUs.store(MonotonicUs());
      }
    } else {
      usleep(50000);
    }
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  feeder.join();
  CallersAsUsual();
  for (int ep : epolls) close(ep);
  for (auto& caller : callers) close(caller->fd);
  close(listener);
  const std::vector<DoorEnd> ends = spawner.Finish();

  Figures f;
  f.starterPeakKb = spawner.OwnPeakKb();
  // The crowd has started when the last show's screen has come.
  uint64_t settledFrom = 0, firstScreen = UINT64_MAX;
  for (auto& caller : callers)
    if (Whole(*caller, s.show, s.tail)) {
      const uint64_t at = CompletedAt(*caller, s.show.start.size()).at;
      settledFrom = std::max(settledFrom, at);
      firstScreen = std::min(firstScreen, at);
    }
  f.screensOverMs =
      settledFrom > firstScreen ? static_cast<double>(settledFrom - firstScreen) / 1000.0 : 0;
  std::map<uint32_t, double> due;
  // Shows still open when the run gave up are measured as they stand (and fail).
  for (auto& caller : callers) MeasureShow(*caller, s.show, s.tail, settledFrom, f, due);
  // A show whose program never called is a failure too.
  for (size_t i = callers.size(); i < static_cast<size_t>(s.shows); ++i) {
    ++f.shows;
    ++f.failures["never called"];
  }
  for (auto& [tick, count] : due) f.dueAtOneTick.push_back(count);
  for (const DoorEnd& e : ends) {
    if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) ++f.abnormalEnds;
    f.cpuMs.push_back(CpuSeconds(e.usage) * 1000.0);
    f.rssKb.push_back(static_cast<double>(e.usage.ru_maxrss));
  }
  if (stuck) f.gaveUp = 1;
  return f;
}

const char* KindName(bool floor) { return floor ? "FLOOR (zuro_floor_show)" : "DOORS"; }

void PrintRound(int round, bool floor, const Figures& f) {
  std::printf(
      "round %d %-5s: %zu/%zu counted, p99 %6.2f ms (starting %6.2f, after %6.2f), "
      "%zu late, %zu early, %zu read behind, CPU %5.2f ms, screens over %.0f ms\n",
      round, floor ? "floor" : "doors", f.counted, f.shows, Percentile(f.lateMs, 99),
      Percentile(f.lateMsStarting, 99), Percentile(f.lateMsSettled, 99), f.late, f.early,
      f.readBehind, Median(f.cpuMs), f.screensOverMs);
  for (auto& [why, count] : f.failures) std::printf("  not counted: %zu, %s\n", count, why.c_str());
  if (f.gaveUp > 0) std::printf("  gave up after 30 s of silence\n");
  std::fflush(stdout);
}

void PrintKind(const Setup& s, bool floor, const Figures& f, int rounds) {
  std::printf("%s: %d shows at once on processors", KindName(floor), s.shows);
  for (int c : s.cpus) std::printf(" %d", c);
  std::printf(", %d rounds (%zu counted of %zu, %zu ended other than with 0%s)\n", rounds,
              f.counted, f.shows, f.abnormalEnds,
              f.gaveUp > 0 ? "; a round gave up after 30 s of silence" : "");
  for (auto& [why, count] : f.failures) std::printf("  not counted: %zu, %s\n", count, why.c_str());
  std::printf("steps due at one tick: median %5.0f, p90 %5.0f, max %5.0f (%zu ticks)\n",
              Median(f.dueAtOneTick), Percentile(f.dueAtOneTick, 90),
              Percentile(f.dueAtOneTick, 100), f.dueAtOneTick.size());
  std::printf("CPU per show:        median %7.2f ms, max %7.2f ms\n", Median(f.cpuMs),
              Percentile(f.cpuMs, 100));
  std::printf("peak RSS per show:   median %7.0f KB, max %7.0f KB (the starter's own %ld KB)\n",
              Median(f.rssKb), Percentile(f.rssKb, 100), f.starterPeakKb);
  std::printf("step lateness:       median %7.2f ms, p99 %7.2f ms, max %7.2f ms (%zu steps)\n",
              Median(f.lateMs), Percentile(f.lateMs, 99), Percentile(f.lateMs, 100), f.steps);
  std::printf("  while the crowd started: p99 %7.2f ms (%zu steps); after: p99 %7.2f ms (%zu)\n",
              Percentile(f.lateMsStarting, 99), f.lateMsStarting.size(),
              Percentile(f.lateMsSettled, 99), f.lateMsSettled.size());
  std::printf("steps off their tick: %zu late, %zu early; %zu read behind by the callers\n", f.late,
              f.early, f.readBehind);
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  s.shows = 1000;
  s.cpus = {0, 1};
  s.readers = 4;
  int pairs = 3;
  fs::path door = BuildDir() / "gotmail";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--floor") == 0) continue;  // the floor always runs now
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--shows") == 0)
      s.shows = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0)
      pairs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--readers") == 0)
      s.readers = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--door") == 0)
      door = fs::absolute(argv[++i]);
    else if (std::strcmp(argv[i], "--cpus") == 0) {
      s.cpus.clear();
      std::stringstream list(argv[++i]);
      for (std::string c; std::getline(list, c, ',');) s.cpus.push_back(std::atoi(c.c_str()));
    }
  }
  s.shows = std::max(s.shows, 1);
  s.readers = std::clamp(s.readers, 1, 64);
  pairs = std::max(pairs, 1);
  // The callers stay off the doors' processors where the machine has others.
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
    cpu_set_t others = mine;
    for (int c : s.cpus) CPU_CLR(c, &others);
    if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
  }

  fs::path scratch = ScratchDir("concurrent-shows");
  for (int i = 0; i < s.shows; ++i)
    s.nodes.push_back(MakeShowNode(scratch / ("node" + std::to_string(i)), {}, door));
  s.show = ExpectedGotMailShow(s.nodes[0].doorDir);
  s.tail = s.show.Tail();
  s.partEnds = {s.show.start.size()};
  for (const ShowStep& step : s.show.steps)
    s.partEnds.push_back(s.partEnds.back() + step.bytes.size());
  s.showFile = (scratch / "show.bin").string();
  if (!WriteShowFile(s.showFile, s.show)) {
    std::fprintf(stderr, "benchmark: cannot write %s\n", s.showFile.c_str());
    return 1;
  }
  AnchorDay();
  std::string priority;
  std::thread([&] { priority = CallersFirst(); }).join();
  std::printf(
      "%s against the floor, %d shows a crowd, %d pairs of crowds, %d caller threads, "
      "%s\n",
      door.c_str(), s.shows, pairs, s.readers, priority.c_str());

  Figures doors, floors;
  std::vector<double> pairRatios;
  for (int pair = 0; pair < pairs; ++pair) {
    // Door first in even pairs, floor first in odd ones: neither side always goes first.
    Figures one[2];
    for (int k = 0; k < 2; ++k) {
      const bool floor = (k == 1) != (pair % 2 == 1);
      one[floor] = RunCrowd(s, floor);
      PrintRound(2 * pair + k + 1, floor, one[floor]);
    }
    const double d = Percentile(one[0].lateMs, 99), fl = Percentile(one[1].lateMs, 99);
    pairRatios.push_back(fl > 0 ? d / fl : 0.0);
    std::printf("pair %d: door p99 %.2f ms, floor p99 %.2f ms, ratio %.2f\n", pair + 1, d, fl,
                pairRatios.back());
    doors.Add(one[0]);
    floors.Add(one[1]);
  }
  std::error_code ec;
  if (std::getenv("ZURO_BENCH_KEEP") == nullptr) fs::remove_all(scratch, ec);

  PrintKind(s, false, doors, pairs);
  PrintKind(s, true, floors, pairs);
  std::printf("ratio per pair: min %.2f, median %.2f, max %.2f\n", Percentile(pairRatios, 0),
              Median(pairRatios), Percentile(pairRatios, 100));
  const double doorP99 = Percentile(doors.lateMs, 99), floorP99 = Percentile(floors.lateMs, 99);
  std::printf(
      "crowd: shows %zu/%zu counted, door p99 %.2f ms, floor p99 %.2f ms, ratio %.2f, "
      "steps late %.2f%%\n",
      doors.counted, doors.shows, doorP99, floorP99, floorP99 > 0 ? doorP99 / floorP99 : 0.0,
      doors.steps > 0 ? 100.0 * static_cast<double>(doors.late) / static_cast<double>(doors.steps)
                      : 100.0);
  return doors.counted == doors.shows && floors.counted == floors.shows ? 0 : 1;
}
