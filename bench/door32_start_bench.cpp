// What door32 adds to every call a DOOR32.SYS host makes: the real door32 run with a drop
// file and a socket pair for the caller, starting the real gotmail, against the same
// gotmail started directly, in turns in the same run. The door is asked for --version, so
// it ends at once and all that differs is door32's own work: reading and checking the
// drop file, laying out and removing the node, the fork and the exec, the wait. CPU time
// is the user and system time wait4 reports for the whole process tree; wall time from
// the fork to the reaping.
//
//   door32_start_bench [--runs N]
//
// Prints the medians of both, door32's added CPU and wall time, and whether the added CPU
// stays within 1.5 ms.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/door_process.h"

namespace {

namespace fs = std::filesystem;

struct Cost {
  double cpuMs = 0, wallMs = 0;
  int code = -1;
};

// argv run headless, with a socket pair's end as descriptor 7.
Cost RunOnce(const std::vector<std::string>& argv, const fs::path& tmp) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(pair[1], 7);
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pair[1]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  auto end = std::chrono::steady_clock::now();
  close(pair[0]);
  Cost c;
  const long long us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                       usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  c.cpuMs = static_cast<double>(us) / 1e3;
  c.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return c;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  const fs::path scratch = zuro::bench::ScratchDir("door32-start");
  const fs::path tmp = scratch / "tmp";
  fs::create_directories(tmp);
  const fs::path drop = scratch / "DOOR32.SYS";
  std::ofstream(drop) << "1\r\n7\r\n38400\r\nBench BBS\r\n1\r\nJohn Smith\r\nJohnny\r\n100\r\n"
                         "45\r\n1\r\n1\r\n";
  const std::string door = (zuro::bench::BuildDir() / "gotmail").string();
  const std::vector<std::string> direct = {door, "--version"};
  const std::vector<std::string> launched = {(zuro::bench::BuildDir() / "door32").string(),
                                             drop.string(), door, "--version"};
  std::vector<double> directCpu, directWall, launchedCpu, launchedWall;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {  // in turns, so that both see the same machine
    Cost d = RunOnce(direct, tmp);
    Cost l = RunOnce(launched, tmp);
    if (d.code != 0 || l.code != 0) {
      ++failed;
      continue;
    }
    directCpu.push_back(d.cpuMs);
    directWall.push_back(d.wallMs);
    launchedCpu.push_back(l.cpuMs);
    launchedWall.push_back(l.wallMs);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  const double addedCpu = Median(launchedCpu) - Median(directCpu);
  const double addedWall = Median(launchedWall) - Median(directWall);
  std::printf("door32_start_bench: %zu pairs of runs measured, %d not (a run that failed)\n",
              launchedCpu.size(), failed);
  std::printf("  gotmail directly:      CPU %.3f ms, wall %.3f ms (medians)\n", Median(directCpu),
              Median(directWall));
  std::printf("  gotmail under door32:  CPU %.3f ms, wall %.3f ms (medians)\n", Median(launchedCpu),
              Median(launchedWall));
  std::printf("  door32 adds:           CPU %.3f ms, wall %.3f ms: %s the 1.5 ms of CPU aimed at\n",
              addedCpu, addedWall, addedCpu <= 1.5 ? "within" : "ABOVE");
  return failed == 0 ? 0 : 1;
}
