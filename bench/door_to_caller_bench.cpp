// What it costs to get a large screen to a real caller: the built gotmail, on a generated
// host node, shows a large ANSI screen (its ROZA.ANS) to a caller on a loopback socket who
// reads as fast as it can. Two kinds of art: the plain generated one, and one as dense in
// colour changes and cursor moves as the scene's art packs. In each round libvterm (an
// 80x25 terminal, UTF-8 off, 64 KB writes) takes in the same bytes at the start, in the
// middle and at the end of a round in which the door shows them twice on each of a plain
// line, a ,utf8 line and a ,telnet line, in mirrored order (plain, ,utf8, ,telnet, then
// libvterm, then ,telnet, ,utf8, plain), so the ratios are measured on this machine at
// this moment and no kind of line always has the first or the last place. A line's rate in
// a round is the art's bytes over the time of both its shows, libvterm's over its three.
// Reports, as min, median and max over the rounds: MB/s to the caller (first byte to the
// last byte of the screen, in the art's own bytes), the ratio to libvterm, the encoded
// lines against the plain one, the door's whole CPU time (the plain line's two shows'
// mean), and, from the system-call counter loaded into one more show on each kind of
// line, sends per MB of art, the average send, and the receives that came back empty.
//
// Where the processes run is left to the scheduler unless --cpus A,B is given. On this
// machine a round in which the door and the caller happened to share a processor ran up
// to ~1.5x faster than one in which they did not (each send then wakes the caller on
// another processor and the screen's bytes cross between caches), and processors differ
// in speed under other loads. With --cpus, libvterm and the door run on processor A and
// the caller reads on A too (the figures above: all of the door's and the caller's work
// on one processor), and in one more show per round, on the plain line, on B (the
// "caller on another processor" rows).
//
// --baseline PATH (a program named gotmail, e.g. an older build copied aside) shows the same
// art on the same lines in every round too, beside each of this build's shows (after it in
// the round's first half, before it in the second), so a change is judged within one run:
// its rates, its ratio to libvterm, its encoded lines against its plain one, and this
// build's plain line against it.
//
// --art generated or --art realistic shows only that art (both by default).
//
//   door_to_caller_bench [--mb N] [--rounds N] [--cpus A,B] [--baseline PATH] [--art NAME]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ansi_art.h"
#include "bench/support/door_process.h"
#include "platform/fossil_utf8.h"

namespace {

using namespace zuro;
using namespace zuro::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// libvterm's rate on the bytes, in MB/s.
double VtermRate(const std::string& bytes) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto start = Clock::now();
  for (size_t at = 0; at < bytes.size(); at += 65536)
    vterm_input_write(vt, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
  double s = Seconds(Clock::now() - start);
  vterm_free(vt);
  return static_cast<double>(bytes.size()) / 1e6 / s;
}

struct DoorRound {
  double rate = 0;  // MB/s
  double cpu = 0;
  uint64_t received = 0;
  std::map<std::string, uint64_t> counts;
};

// The processors the door (and libvterm) and the caller run on; -1: wherever.
struct Placement {
  int door = -1;
  int caller = -1;
};

DoorRound RunDoor(const NodeTree& node, size_t screenBytes, size_t wireBytes,
                  const std::string& countFile, const std::string& line, Placement where) {
  uint16_t port = 0;
  int listener = ListenLoopback(port, 4);
  DoorStart how;
  how.countFile = countFile;
  how.lineOptions = line;
  if (where.door >= 0) how.cpus = {where.door};
  pid_t pid = StartDoor(node, port, how);
  if (where.caller >= 0) Pin({where.caller});
  DoorRound r;
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 10000) <= 0) {
    std::fprintf(stderr, "the door did not call\n");
    std::exit(1);
  }
  int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  std::vector<char> buffer(1 << 18);
  Clock::time_point first{}, screenDone{};
  for (;;) {
    ssize_t n = recv(caller, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (r.received == 0) first = Clock::now();
    r.received += static_cast<uint64_t>(n);
    if (screenDone == Clock::time_point{} && r.received >= wireBytes) screenDone = Clock::now();
  }
  close(caller);
  if (where.door >= 0) Pin({where.door});  // back where libvterm runs
  DoorEnd end = WaitDoor(pid);
  r.cpu = CpuSeconds(end.usage);
  if (screenDone != Clock::time_point{})
    r.rate = static_cast<double>(screenBytes) / 1e6 / Seconds(screenDone - first);
  if (!countFile.empty()) r.counts = ReadCounts(countFile);
  return r;
}

// The bytes the art takes on a line of each kind: a UTF-8 line sends each byte above 127
// as its glyph's UTF-8 form, a telnet line doubles byte 255.
size_t WireSize(const std::string& art, const std::string& line) {
  if (line.empty()) return art.size();
  size_t n = 0;
  for (char c : art) {
    const uint8_t b = static_cast<uint8_t>(c);
    uint8_t encoded[3];
    n += line == ",utf8" ? Utf8Encode(b, encoded) : (b == 255 ? 2 : 1);
  }
  return n;
}

// The order of the line kinds (indexes into the lines below) in every round: each kind
// twice, mirrored, so that no kind always runs first or last. On this machine the first
// show after libvterm's run was the slowest of a round more often than not, and with one
// show per kind always the plain line's, which bent every ratio to it.
constexpr size_t kShowOrder[] = {0, 1, 2, 2, 1, 0};

// How long a show took to bring the screen to the caller; a show whose screen never
// arrived counts as infinitely slow, so that its round's rate for the line is 0.
double ShowSeconds(const DoorRound& r, double mbs) { return r.rate > 0 ? mbs / r.rate : INFINITY; }
double RateOf(double mbs, double seconds) { return std::isfinite(seconds) ? mbs / seconds : 0; }

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(const std::vector<double>& v) {
  return {Percentile(v, 0), Median(v), Percentile(v, 100)};
}
void PrintRow(const char* what, const Spread& s, const char* unit) {
  std::printf("  %-38s %8.2f %8.2f %8.2f %s\n", what, s.min, s.median, s.max, unit);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 8;
  int rounds = 5;
  std::vector<int> cpus;
  fs::path baseline;
  std::string only;  // one art by name, or both
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--baseline") == 0) {
      baseline = fs::absolute(argv[i + 1]);
      // The node runs its door by the program's own name.
      if (baseline.filename() != "gotmail" || !fs::is_regular_file(baseline)) {
        std::fprintf(stderr, "--baseline wants a program file named gotmail\n");
        return 2;
      }
    }
    if (std::strcmp(argv[i], "--art") == 0) {
      only = argv[i + 1];
      if (only != "generated" && only != "realistic") {
        std::fprintf(stderr, "--art wants generated or realistic\n");
        return 2;
      }
    }
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cpus") == 0) {
      int a = 0, b = 0;
      if (std::sscanf(argv[i + 1], "%d,%d", &a, &b) != 2 || a < 0 || b < 0 || a >= CPU_SETSIZE ||
          b >= CPU_SETSIZE) {
        std::fprintf(stderr, "--cpus wants two processor numbers: A,B\n");
        return 2;
      }
      cpus = {a, b};
    }
  }
  if (rounds < 1) rounds = 1;
  const bool pinned = !cpus.empty();
  const Placement together = pinned ? Placement{cpus[0], cpus[0]} : Placement{};
  const Placement apart = pinned ? Placement{cpus[0], cpus[1]} : Placement{};
  if (pinned) Pin({together.door});
  struct Art {
    const char* name;
    std::string bytes;
  };
  std::vector<Art> arts;
  if (only.empty() || only == "generated")
    arts.push_back({"generated", GenerateAnsiScreens(mb * 1000 * 1000)});
  if (only.empty() || only == "realistic")
    arts.push_back({"realistic", GenerateRealisticArt(mb * 1000 * 1000)});
  const char* lines[] = {"", ",utf8", ",telnet"};
  fs::path scratch = ScratchDir("door-to-caller");

  for (const Art& art : arts) {
    const fs::path files = scratch / (std::string(art.name) + "-files");
    WriteDoorFiles(files, art.bytes);
    NodeTree node =
        MakeShowNode(scratch / (std::string(art.name) + "-node"), files, BuildDir() / "gotmail");
    const bool withBaseline = !baseline.empty();
    NodeTree oldNode;
    if (withBaseline)
      oldNode = MakeShowNode(scratch / (std::string(art.name) + "-baseline-node"), files, baseline);
    const double mbs = static_cast<double>(art.bytes.size()) / 1e6;
    // Each round: libvterm, the door on each kind of line, libvterm, each kind again in the
    // mirrored order, libvterm; the ratios are taken within the round.
    std::vector<double> vterm, ratio, cpu, apartRate, apartRatio;
    std::vector<std::vector<double>> rate(std::size(lines)), toPlain(std::size(lines));
    std::vector<std::vector<double>> oldRate(std::size(lines)), oldToPlain(std::size(lines));
    std::vector<double> oldRatio, toOld;
    for (int round = 0; round < rounds; ++round) {
      // libvterm at the round's start, its middle and its end, over the time of all three
      // (as each line's rate is over both its shows): the door's shows spread over the
      // whole round, and so does what they are measured against.
      double vtermSeconds = mbs / VtermRate(art.bytes);
      // Each kind of line twice, in mirrored order (see kShowOrder), a baseline show beside
      // each of this build's on the same line (after it in the first half, before it in the
      // second): a kind's rate in the round is the art over the time of both its shows.
      std::vector<double> seconds(std::size(lines)), oldSeconds(std::size(lines));
      double plainCpu = 0;
      for (size_t i = 0; i < std::size(kShowOrder); ++i) {
        const size_t l = kShowOrder[i];
        const size_t wire = WireSize(art.bytes, lines[l]);
        const bool oldFirst = i >= std::size(kShowOrder) / 2;
        if (i == std::size(kShowOrder) / 2) vtermSeconds += mbs / VtermRate(art.bytes);
        if (withBaseline && oldFirst)
          oldSeconds[l] +=
              ShowSeconds(RunDoor(oldNode, art.bytes.size(), wire, "", lines[l], together), mbs);
        DoorRound r = RunDoor(node, art.bytes.size(), wire, "", lines[l], together);
        seconds[l] += ShowSeconds(r, mbs);
        if (l == 0) plainCpu += r.cpu / 2;
        if (withBaseline && !oldFirst)
          oldSeconds[l] +=
              ShowSeconds(RunDoor(oldNode, art.bytes.size(), wire, "", lines[l], together), mbs);
      }
      std::vector<double> these, old;
      for (size_t l = 0; l < std::size(lines); ++l) {
        these.push_back(RateOf(2 * mbs, seconds[l]));
        rate[l].push_back(these.back());
        if (!withBaseline) continue;
        old.push_back(RateOf(2 * mbs, oldSeconds[l]));
        oldRate[l].push_back(old.back());
      }
      cpu.push_back(plainCpu);
      const double apartShow =
          pinned ? RunDoor(node, art.bytes.size(), art.bytes.size(), "", "", apart).rate : 0;
      vtermSeconds += mbs / VtermRate(art.bytes);
      const double vt = 3 * mbs / vtermSeconds;
      vterm.push_back(vt);
      ratio.push_back(these[0] / vt);
      apartRate.push_back(apartShow);
      apartRatio.push_back(apartShow / vt);
      for (size_t l = 1; l < std::size(lines); ++l) toPlain[l].push_back(these[l] / these[0]);
      if (withBaseline) {
        oldRatio.push_back(old[0] / vt);
        toOld.push_back(these[0] / old[0]);
        for (size_t l = 1; l < std::size(lines); ++l) oldToPlain[l].push_back(old[l] / old[0]);
      }
    }
    // One more show on each kind of line with the counter loaded, for the call counts only.
    std::vector<DoorRound> counted;
    for (const char* line : lines)
      counted.push_back(RunDoor(node, art.bytes.size(), WireSize(art.bytes, line),
                                (scratch / "counts").string(), line, together));

    std::printf("%s art: %.1f MB, %.0f escape sequences per KB, %d rounds (min median max)",
                art.name, mbs, EscapesPerKb(art.bytes), rounds);
    if (pinned)
      std::printf(", door and libvterm on processor %d, caller on %d or %d", together.door,
                  together.caller, apart.caller);
    std::printf("\n");
    std::printf(
        "  each round: libvterm, each line in the order plain ,utf8 ,telnet%s, libvterm, the "
        "lines again in the order ,telnet ,utf8 plain, libvterm; a line's rate is over both "
        "its shows, libvterm's over its three\n",
        withBaseline ? " (the baseline's beside each)" : "");
    PrintRow("libvterm 80x25, UTF-8 off, 64 KB writes", SpreadOf(vterm), "MB/s");
    PrintRow("door to a loopback caller", SpreadOf(rate[0]), "MB/s");
    PrintRow("ratio door / libvterm", SpreadOf(ratio), "");
    PrintRow("door on a ,utf8 line", SpreadOf(rate[1]), "MB/s");
    PrintRow("ratio ,utf8 / plain line", SpreadOf(toPlain[1]), "");
    PrintRow("door on a ,telnet line", SpreadOf(rate[2]), "MB/s");
    PrintRow("ratio ,telnet / plain line", SpreadOf(toPlain[2]), "");
    PrintRow("door CPU for the whole show", SpreadOf(cpu), "s");
    if (pinned) {
      PrintRow("door, caller on another processor", SpreadOf(apartRate), "MB/s");
      PrintRow("ratio door / libvterm, caller apart", SpreadOf(apartRatio), "");
    }
    if (withBaseline) {
      PrintRow("baseline door to a loopback caller", SpreadOf(oldRate[0]), "MB/s");
      PrintRow("baseline ratio door / libvterm", SpreadOf(oldRatio), "");
      PrintRow("baseline ratio ,utf8 / plain line", SpreadOf(oldToPlain[1]), "");
      PrintRow("baseline ratio ,telnet / plain line", SpreadOf(oldToPlain[2]), "");
      PrintRow("ratio door / baseline, plain line", SpreadOf(toOld), "");
    }
    for (size_t l = 0; l < std::size(lines); ++l) {
      std::map<std::string, uint64_t>& counts = counted[l].counts;
      const double sends = static_cast<double>(counts["sends"]);
      std::printf(
          "  %-7s sends per MB %.0f, average send %.0f bytes, receives %llu (%llu empty), "
          "file reads %llu, sleeps %llu\n",
          l == 0 ? "plain" : lines[l], sends / mbs,
          sends > 0 ? static_cast<double>(counts["sent_bytes"]) / sends : 0.0,
          static_cast<unsigned long long>(counts["receives"]),
          static_cast<unsigned long long>(counts["empty_receives"]),
          static_cast<unsigned long long>(counts["file_reads"]),
          static_cast<unsigned long long>(counts["polls"]));
    }
  }
  std::error_code ec;
  if (std::getenv("ZURO_BENCH_KEEP") == nullptr) fs::remove_all(scratch, ec);
  return 0;
}
