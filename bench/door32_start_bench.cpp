// What door32 adds to every call a DOOR32.SYS host makes, measured two ways, each in turns
// with the same gotmail started directly, in the same run.
//
// The first byte: a real show to a caller on a loopback TCP connection whose socket the
// door gets as descriptor 7, from the exec to the moment the show's first byte reaches the
// caller's socket (the kernel's stamp on it). Under door32 the drop file names handle 7
// and door32 lays the node out itself; started directly, the door gets the same kind of
// node (laid out beforehand, as a host has its node ready) and ZURO_COM1=fd:7. Once the
// first byte is in, the caller hangs up and the door ends.
//
// --version: the door is asked for its version, so it ends at once and all that differs
// is door32's own work (reading and checking the drop file, laying out and removing the
// node, the fork and the exec, the wait); CPU time is the user and system time wait4
// reports for the whole process tree, wall time from the fork to the reaping.
//
//
// Prints min/median/max of both ways, what door32 adds (the median of the differences of
// the pairs) and whether the first byte comes within 1.5 ms of the direct start.
//
// The node folders go where door32 puts them for a host that leaves TMPDIR alone (a
// memory-backed folder where there is one), the direct door's node beside them; with
// --tmpdir DIR both go into DIR, as for a sysop who sets TMPDIR.
//
//   door32_start_bench [--runs N] [--shows N] [--tmpdir DIR]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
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
#include "bench/support/stamped_receive.h"
#include "tools/lib/door32_sys.h"
#include "tools/lib/host_tree.h"

namespace {

namespace fs = std::filesystem;

struct Cost {
  double cpuMs = 0, wallMs = 0;
  int code = -1;
};

// argv run headless, with a socket pair's end as descriptor 7.
Cost RunOnce(const std::vector<std::string>& argv) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(pair[1], 7);
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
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

double RealtimeMs(const timespec& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Both ends of a loopback TCP connection: the caller's, and the line the door gets.
bool LoopbackPair(int& caller, int& line) {
  uint16_t port = 0;
  int listener = zuro::bench::ListenLoopback(port, 1);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = caller >= 0 && connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  line = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  int on = 1;
  if (line < 0 || setsockopt(caller, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    if (caller >= 0) close(caller);
    if (line >= 0) close(line);
    return false;
  }
  return true;
}

struct FirstByte {
  bool ok = false;
  double ms = 0;      // from just before the fork to the first byte's arrival
  std::string bytes;  // what the first receive brought
};

// One show: argv started in dir with the line as descriptor 7 and env set, timed to the
// first byte the caller receives; then the caller hangs up and the process is reaped.
FirstByte ShowFirstByte(const std::vector<std::string>& argv, const fs::path& dir,
                        const std::vector<std::pair<std::string, std::string>>& env) {
  FirstByte f;
  int caller = -1, line = -1;
  if (!LoopbackPair(caller, line)) return f;
  timespec start{};
  clock_gettime(CLOCK_REALTIME, &start);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(line, 7);  // not close-on-exec: the door's line
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    for (int n = 1; n <= 9; ++n) unsetenv(("ZURO_COM" + std::to_string(n)).c_str());
    unsetenv("ZURO_SCREEN");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(line);
  pollfd p{caller, POLLIN, 0};
  if (pid > 0 && poll(&p, 1, 10000) == 1) {
    char buffer[4096];
    const zuro::bench::StampedReceive r =
        zuro::bench::ReceiveStamped(caller, buffer, sizeof buffer);
    if (r.bytes > 0 && r.stamped) {
      f.ms = RealtimeMs(r.at) - RealtimeMs(start);
      f.bytes.assign(buffer, static_cast<size_t>(r.bytes));
      f.ok = true;
    }
  }
  close(caller);  // the caller hangs up; the door ends
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

void Spread(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return;
  std::printf("  %-26s min %7.3f, median %7.3f, max %7.3f ms\n", what, v.front(), Median(v),
              v.back());
}

}  // namespace

// Exec to first byte, both ways in turns. Returns whether every show was measured.
bool FirstByteRuns(int shows, const fs::path& scratch, const fs::path& nodes, const fs::path& drop,
                   const std::string& dropText, const std::string& door) {
  std::string error;
  const std::optional<zuro::Door32Info> info = zuro::ParseDoor32Sys(dropText, error);
  if (!info) {
    std::fprintf(stderr, "door32_start_bench: the drop file: %s\n", error.c_str());
    return false;
  }
  const std::string door32 = (zuro::bench::BuildDir() / "door32").string();
  std::vector<double> direct, launched, added;
  int failed = 0;
  std::string firstDirect, firstLaunched;
  for (int i = 0; i < shows; ++i) {
    // The direct door's node, laid out as door32 lays out its own, before the clock runs.
    const fs::path dir = nodes / ("direct-" + std::to_string(i));
    zuro::NodeOptions options = zuro::Door32NodeOptions(*info, zuro::Door32Line::Handle, dir);
    zuro::SetCallTimeToNow(options);
    zuro::NodeTree tree;
    if (!zuro::MakeNodeTree(options, tree, error)) {
      std::fprintf(stderr, "door32_start_bench: make node: %s\n", error.c_str());
      return false;
    }
    const FirstByte d = ShowFirstByte(
        {door}, tree.startDir,
        {{"ZURO_DRIVES", tree.drives},
         {"RA", tree.raDir},
         {"ZURO_COM1", zuro::Door32PortSetting(*info, zuro::Door32Line::Handle, false)}});
    const FirstByte l = ShowFirstByte({door32, drop.string(), door}, scratch, {});
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!d.ok || !l.ok) {
      ++failed;
      continue;
    }
    if (firstDirect.empty()) firstDirect = d.bytes, firstLaunched = l.bytes;
    direct.push_back(d.ms);
    launched.push_back(l.ms);
    added.push_back(l.ms - d.ms);
  }
  std::printf(
      "first byte of a real show at a loopback caller, from the exec: %zu pairs measured, "
      "%d not (no byte came)\n",
      added.size(), failed);
  Spread("gotmail directly", direct);
  Spread("gotmail under door32", launched);
  Spread("door32 adds (each pair)", added);
  const size_t common = std::min(firstDirect.size(), firstLaunched.size());
  const bool same = common > 0 && firstDirect.compare(0, common, firstLaunched, 0, common) == 0;
  std::printf("  both shows began alike: %s\n", same ? "yes" : "NO");
  if (added.empty())
    std::printf("  door32's part of the first byte: NOT MEASURED (no pair)\n");
  else
    std::printf(
        "  door32 adds %.3f ms to the first byte (median of the pairs): %s the 1.5 ms aimed at\n",
        Median(added), Median(added) <= 1.5 ? "within" : "ABOVE");
  return failed == 0 && same;
}

int main(int argc, char** argv) {
  int runs = 200, shows = 60;
  const char* tmpdir = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--tmpdir") == 0) tmpdir = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--shows") == 0) shows = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path scratch = zuro::bench::ScratchDir("door32-start");
  // door32 and the bench's children see the same TMPDIR, or none.
  if (tmpdir != nullptr)
    setenv("TMPDIR", tmpdir, 1);
  else
    unsetenv("TMPDIR");
  const fs::path base = zuro::Door32TempDir();
  std::string pattern = (base / "zuro-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "door32_start_bench: cannot make a folder in %s\n", base.c_str());
    return 1;
  }
  const fs::path nodes = pattern;
  std::printf("node folders in %s (%s)\n", base.c_str(),
              tmpdir != nullptr ? "TMPDIR, --tmpdir" : "door32's choice, TMPDIR unset");
  const fs::path drop = scratch / "DOOR32.SYS";
  // Comm type 1 on handle 7: the line as it is, so both ways send the show's own bytes.
  const std::string dropText =
      "1\r\n7\r\n38400\r\nBench BBS\r\n1\r\nJohn Smith\r\nJohnny\r\n100\r\n45\r\n1\r\n1\r\n";
  std::ofstream(drop, std::ios::binary) << dropText;
  const std::string door = (zuro::bench::BuildDir() / "gotmail").string();
  const std::vector<std::string> direct = {door, "--version"};
  const std::vector<std::string> launched = {(zuro::bench::BuildDir() / "door32").string(),
                                             drop.string(), door, "--version"};
  const bool showsOk = FirstByteRuns(shows, scratch, nodes, drop, dropText, door);
  std::vector<double> directCpu, directWall, launchedCpu, launchedWall;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {  // in turns, so that both see the same machine
    Cost d = RunOnce(direct);
    Cost l = RunOnce(launched);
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
  fs::remove_all(nodes, ec);
  const double addedCpu = Median(launchedCpu) - Median(directCpu);
  const double addedWall = Median(launchedWall) - Median(directWall);
  std::printf("--version: %zu pairs of runs measured, %d not (a run that failed)\n",
              launchedCpu.size(), failed);
  std::printf("  gotmail directly:      CPU %.3f ms, wall %.3f ms (medians)\n", Median(directCpu),
              Median(directWall));
  std::printf("  gotmail under door32:  CPU %.3f ms, wall %.3f ms (medians)\n", Median(launchedCpu),
              Median(launchedWall));
  std::printf("  door32 adds:           CPU %.3f ms, wall %.3f ms: %s the 1.5 ms of CPU aimed at\n",
              addedCpu, addedWall, addedCpu <= 1.5 ? "within" : "ABOVE");
  return failed == 0 && showsOk ? 0 : 1;
}
