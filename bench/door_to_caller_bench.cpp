// What it costs to get a large screen to a real caller: the built gotmail, on a generated
// host node, shows a large generated ANSI screen (its ROZA.ANS) to a caller on a loopback
// socket who reads as fast as it can. In the same run, libvterm (an 80x25 terminal, UTF-8
// off, 64 KB writes) takes in the same bytes, so the figures are a ratio measured on this
// machine at this moment. Reports for the door: MB/s to the caller (first byte to the
// last byte of the screen), the ratio to libvterm, the door's whole CPU time, and, from
// the system-call counter loaded into it, sends per MB, the average send, and the
// receives that came back empty.
//
//   door_to_caller_bench [--mb N] [--rounds N]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ansi_art.h"
#include "bench/support/door_process.h"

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

DoorRound RunDoor(const NodeTree& node, size_t screenBytes, const std::string& countFile) {
  uint16_t port = 0;
  int listener = ListenLoopback(port, 4);
  DoorStart how;
  how.countFile = countFile;
  pid_t pid = StartDoor(node, port, how);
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
    if (screenDone == Clock::time_point{} && r.received >= screenBytes) screenDone = Clock::now();
  }
  close(caller);
  DoorEnd end = WaitDoor(pid);
  r.cpu = CpuSeconds(end.usage);
  if (screenDone != Clock::time_point{})
    r.rate = static_cast<double>(screenBytes) / 1e6 / Seconds(screenDone - first);
  if (!countFile.empty()) r.counts = ReadCounts(countFile);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 8;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  const std::string art = GenerateAnsiScreens(mb * 1000 * 1000);
  fs::path scratch = ScratchDir("door-to-caller");
  WriteDoorFiles(scratch / "files", art);
  NodeTree node = MakeShowNode(scratch / "node", scratch / "files", BuildDir() / "gotmail");

  std::vector<double> vterm, door, cpu;
  DoorRound counted;
  for (int round = 0; round < rounds; ++round) {
    vterm.push_back(VtermRate(art));
    DoorRound r = RunDoor(node, art.size(), "");
    door.push_back(r.rate);
    cpu.push_back(r.cpu);
    vterm.push_back(VtermRate(art));
  }
  // One more show with the counter loaded, for the call counts only.
  counted = RunDoor(node, art.size(), (scratch / "counts").string());
  std::error_code ec;
  if (std::getenv("ZURO_BENCH_KEEP") == nullptr) fs::remove_all(scratch, ec);

  double mbs = static_cast<double>(art.size()) / 1e6;
  double sends = static_cast<double>(counted.counts["sends"]);
  std::printf("screen: %.1f MB of generated ANSI art, %d rounds (median)\n", mbs, rounds);
  std::printf("libvterm 80x25, UTF-8 off, 64 KB writes: %8.1f MB/s\n", Median(vterm));
  std::printf("door to a loopback caller:               %8.1f MB/s\n", Median(door));
  std::printf("ratio door / libvterm:                   %8.2f\n", Median(door) / Median(vterm));
  std::printf("door CPU for the whole show:             %8.3f s\n", Median(cpu));
  std::printf("sends per MB:                            %8.0f\n", sends / mbs);
  std::printf("average send:                            %8.0f bytes\n",
              sends > 0 ? static_cast<double>(counted.counts["sent_bytes"]) / sends : 0.0);
  std::printf("receive calls / empty ones:              %8llu / %llu\n",
              static_cast<unsigned long long>(counted.counts["receives"]),
              static_cast<unsigned long long>(counted.counts["empty_receives"]));
  std::printf("file reads (average size):               %8llu (%.0f bytes)\n",
              static_cast<unsigned long long>(counted.counts["file_reads"]),
              counted.counts["file_reads"]
                  ? static_cast<double>(counted.counts["file_read_bytes"]) /
                        static_cast<double>(counted.counts["file_reads"])
                  : 0.0);
  std::printf("sleeps (poll calls):                     %8llu\n",
              static_cast<unsigned long long>(counted.counts["polls"]));
  return 0;
}
