// What a waiting door costs: one process per node on a BBS host spends most of its life in
// DoorDelay, so the wait must sleep, not spin. Runs a real 5-second delay on the Linux
// platform with a session started (a local call) and reports the CPU time it used as a
// share of the wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "kit/console/door_delay.h"
#include "kit/kit.h"
#include "platform/linux_platform.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_DoorDelayFiveSeconds(benchmark::State& state) {
  zuro::InstallLinuxPlatform();
  zuro::ResetKit();
  zuro::MarkSessionStarted();
  zuro::SetLocalMode(true);
  for (auto _ : state) {
    double cpu0 = CpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    zuro::DoorDelay(5000);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = CpuSeconds() - cpu0;
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_percent_of_wall"] = 100.0 * cpu / wall;
  }
  zuro::RestoreLinuxTerminal();
}
BENCHMARK(BM_DoorDelayFiveSeconds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
