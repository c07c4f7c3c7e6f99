// What the Linux FOSSIL driver costs the door, on a socket pair with a reader thread as the
// caller:
//   - sending the kit's way (a carrier test before every character, the kit's poll after
//     every 128-byte text): time per character, which must stay far from a system call
//     per character;
//   - a text much larger than the buffers sent to a slow caller (about 25 KB/s), then the
//     drain at exit: Transmit waiting for room and the drain's tight Status loop must both
//     sleep while the line is busy, so the door's CPU time stays a small share of the wall
//     time. (On a socket the drain ends once our own buffer is in the kernel, which may
//     well be at once; on a tty it also waits for the output queue.)
//   - what a telnet or UTF-8 line adds per byte of art: the transmit buffer's encoding of
//     the door's 128-byte runs of generated and realistic art, against the copy a plain
//     line makes of the same runs (ns per byte of art, as bytes/s).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ansi_art.h"
#include "platform/fossil_linux.h"
#include "platform/fossil_telnet.h"
#include "platform/fossil_utf8.h"
#include "platform/platform.h"

namespace {

using namespace zuro;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Line {
  int door = -1, caller = -1;
  Line() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    door = sv[0];
    caller = sv[1];
    setenv("ZURO_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
  }
  ~Line() {
    close(door);
    close(caller);
    unsetenv("ZURO_COM1");
  }
};

// The caller reads everything, `chunk` bytes every `pauseMs` (0: as fast as it can).
class Reader {
 public:
  Reader(int fd, size_t chunk, int pauseMs)
      : thread_([this, fd, chunk, pauseMs] {
          std::string buffer(chunk, '\0');
          while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(fd, buffer.data(), chunk);
            if (n <= 0) break;
            received_ += static_cast<size_t>(n);
            if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          }
        }) {}
  ~Reader() {
    stop_ = true;
    thread_.join();
  }
  size_t Received() const { return received_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

void SendLikeTheKit(FossilDriver& fossil, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if ((fossil.Status(0) & kFossilCarrierDetect) == 0) return;
    fossil.Transmit(0, static_cast<uint8_t>(text[i]));
    if (i % 128 == 127) {  // the kit's poll after each text buffer
      fossil.Status(0);
      fossil.Status(0);
    }
  }
}

void BM_SendLikeTheKit(benchmark::State& state) {
  Line line;
  auto fossil = MakeLinuxFossilDriver();
  if (fossil->Init(0) != kFossilSignature) std::abort();
  Reader reader(line.caller, 65536, 0);
  std::string text(64 * 1024, 'x');
  for (auto _ : state) SendLikeTheKit(*fossil, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  fossil->Deinit(0);
}
BENCHMARK(BM_SendLikeTheKit)->Unit(benchmark::kMillisecond);

void BM_SendAndDrainToASlowCaller(benchmark::State& state) {
  Line line;
  int small = 8192;
  setsockopt(line.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  auto fossil = MakeLinuxFossilDriver();
  if (fossil->Init(0) != kFossilSignature) std::abort();
  Reader reader(line.caller, 256, 10);
  std::string text(16 * 1024, 'x');
  for (auto _ : state) {
    double cpu0 = ThreadCpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    SendLikeTheKit(*fossil, text);
    uint64_t statusCalls = 0;
    while ((fossil->Status(0) & (kFossilCarrierDetect | kFossilTransmitterEmpty)) ==
           kFossilCarrierDetect)
      ++statusCalls;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = ThreadCpuSeconds() - cpu0;
    state.counters["wall_s"] = wall;
    state.counters["door_cpu_percent_of_wall"] = 100.0 * cpu / wall;
    state.counters["drain_status_calls"] = static_cast<double>(statusCalls);
  }
  fossil->Deinit(0);
}
BENCHMARK(BM_SendAndDrainToASlowCaller)->Iterations(1)->Unit(benchmark::kSecond);

// Arguments: the line (0 plain, 1 ,telnet, 2 ,utf8) and the art (0 generated, 1 realistic).
void BM_EncodeArtForTheLine(benchmark::State& state) {
  const int line = static_cast<int>(state.range(0));
  const std::string art =
      state.range(1) == 0 ? bench::GenerateAnsiScreens(1 << 20) : bench::GenerateRealisticArt(1 << 20);
  const auto* bytes = reinterpret_cast<const uint8_t*>(art.data());
  constexpr size_t kRun = 128;  // the door device's buffer
  std::vector<uint8_t> out(Utf8RunRoom(kRun));
  size_t sent = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < art.size(); at += kRun) {
      const size_t n = std::min(kRun, art.size() - at);
      if (line == 0) {
        std::memcpy(out.data(), bytes + at, n);
        sent += n;
      } else if (line == 1) {
        sent += TelnetEncodeRun(bytes + at, n, out.data());
      } else {
        sent += Utf8EncodeRun(bytes + at, n, out.data());
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(art.size()));
  state.counters["line_bytes_per_art_byte"] =
      static_cast<double>(sent) / static_cast<double>(state.iterations() * art.size());
  state.SetLabel(std::string(line == 0 ? "plain" : line == 1 ? ",telnet" : ",utf8") +
                 (state.range(1) == 0 ? " generated" : " realistic"));
}
BENCHMARK(BM_EncodeArtForTheLine)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
