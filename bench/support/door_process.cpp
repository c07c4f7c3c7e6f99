/*
 * Builds a throwaway node, launches a door on it, and turns what the kernel reports at its end
 * into figures. A door is started in one of two ways: StartDoor forks and execs it directly and
 * WaitDoor reaps it, or DoorCommand describes it and a Spawner hands that description through a
 * pipe to a helper process. Both take a node from MakeShowNode and the port from ListenLoopback,
 * which must be listening before the door starts. Failures of set-up in the benchmark's process go
 * through Fail and end it, while a forked child that cannot exec leaves with code 127.
 */
#include "bench/support/door_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "bench/support/bench_fail.h"
#include "bench/support/full_io.h"

namespace zuro::bench {

namespace fs = std::filesystem;

fs::path BuildDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) Fail("cannot find the benchmark's own path");
  return self.parent_path().parent_path();  // build/bench/<program>
}

// The process id in the name keeps benchmarks running side by side apart. The removal clears
// leftovers from an earlier process with the same id; only the result of create_directories
// decides failure, since it overwrites ec.
fs::path ScratchDir(const std::string& name) {
  fs::path dir = BuildDir() / "bench-scratch" / (name + "-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) Fail("cannot make " + dir.string());
  return dir;
}

void WriteDoorFiles(const fs::path& dir, const std::string& rozaAns) {
  fs::create_directories(dir);
  std::ofstream(dir / "ROZA.CFG", std::ios::binary)
      << "20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n12\r\n";
  std::ofstream(dir / "ROZA.ANS", std::ios::binary) << rozaAns;
}

NodeTree MakeShowNode(const fs::path& dir, const fs::path& doorFiles, const fs::path& program) {
  NodeOptions o;
  o.dir = dir;
  o.local = false;
  o.baud = 38400;
  o.comPort = 2;
  o.emulation = CallerEmulation::Ansi;
  o.minutesLeft = 60;
  if (doorFiles.empty())
    o.sampleDoorFiles = true;  // the door's own screen and places
  else
    o.doorFilesFrom = doorFiles;
  // A fixed date and time, so each node is generated alike whenever the benchmark runs.
  o.today = {2024, 5, 6, 1};
  o.now = {12, 0, 0, 0};
  NodeTree tree;
  std::string error;
  if (!MakeNodeTree(o, tree, error)) Fail("make node: " + error);
  if (tree.doorDir.empty()) Fail("make node: no door directory");
  fs::path target = tree.doorDir / program.filename();
  // A hard link avoids copying the program for each node; the copy is the fallback when linking
  // fails, as it does across file systems.
  if (link(program.c_str(), target.c_str()) != 0) {
    std::error_code ec;
    fs::copy_file(program, target, ec);
    if (ec) Fail("cannot place " + program.string());
  }
  return tree;
}

int ListenLoopback(uint16_t& port, int backlog) {
  // Close-on-exec keeps the listener out of the doors that are exec'd later. The zeroed address
  // leaves port 0, so the kernel picks a free one and getsockname reads it back.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd, backlog) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Fail("cannot listen on the loopback");
  port = ntohs(a.sin_port);
  return fd;
}

void Pin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  // Pid 0 means the calling thread. The mask survives exec, so StartDoor pins in the child and
  // leaves the benchmark's own threads alone.
  sched_setaffinity(0, sizeof set, &set);
}

pid_t StartDoor(const NodeTree& node, uint16_t callerPort, const DoorStart& how) {
  fs::path program = node.doorDir / how.program;
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  // The parent returns at once, without waiting for the exec. Everything below runs in the child
  // and must end in exec or _exit, which skips the parent's exit handlers and copied stdio
  // buffers.
  if (pid > 0) return pid;
  if (!how.cpus.empty()) Pin(how.cpus);
  setsid();  // no controlling terminal: a headless node
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  if (chdir(node.startDir.c_str()) != 0) _exit(127);
  setenv("ZURO_DRIVES", node.drives.c_str(), 1);
  setenv("RA", node.raDir.c_str(), 1);
  setenv("ZURO_COM2",
         ("tcp:127.0.0.1:" + std::to_string(callerPort) + how.lineOptions).c_str(), 1);
  unsetenv("ZURO_SCREEN");
  if (!how.countFile.empty()) {
    setenv("LD_PRELOAD", (BuildDir() / "bench" / "libzuro_syscount.so").c_str(), 1);
    setenv("ZURO_SYSCOUNT_FILE", how.countFile.c_str(), 1);
  }
  // ZURO_BENCH_WRAPPER runs the door under a tool (a profiler), its words split on blanks.
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("ZURO_BENCH_WRAPPER")) {
    std::string word;
    for (const char* c = wrapper;; ++c) {
      // Empty words are dropped, so doubled or trailing blanks add no empty arguments.
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word.push_back(*c);
      }
    }
  }
  words.push_back(program.string());
  // These pointers reach into the strings of words, so words must not change between here and the
  // exec.
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

Command DoorCommand(const NodeTree& node, uint16_t callerPort, const std::string& program) {
  Command c;
  c.dir = node.startDir.string();
  c.arguments = {(node.doorDir / program).string()};
  const std::map<std::string, std::string> set = {
      {"ZURO_DRIVES", node.drives},
      {"RA", node.raDir},
      {"ZURO_COM2", "tcp:127.0.0.1:" + std::to_string(callerPort)}};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // Inherited entries that set replaces are skipped, so no name appears twice in the
    // environment.
    if (set.count(name) == 0 && name != "ZURO_SCREEN" && name != "LD_PRELOAD")
      c.environment.push_back(entry);
  }
  for (const auto& [name, value] : set) c.environment.push_back(name + "=" + value);
  return c;
}

namespace {

// Lowest byte first, whatever the machine: 258 goes out as 02 01 00 00.
void PutNumber(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}



// What the spawner writes for each program (see spawner_main.cpp).
struct SpawnReply {
  int32_t index;
  int32_t status;
  int64_t userUs;
  int64_t systemUs;
  int64_t maxRssKb;
};

}  // namespace

Spawner::Spawner(const std::vector<int>& cpus) {
  for (int c : cpus) cpus_ += (cpus_.empty() ? "" : ",") + std::to_string(c);
  int in[2], out[2];
  // Close-on-exec matters here: a stray copy of the request pipe's write end in another child
  // would keep the spawner from seeing end of input. The dup2 copies on 0 and 1 do not carry the
  // flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  const std::string program = (BuildDir() / "bench" / "zuro_bench_spawner").string();
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  requests_ = in[1];
  replies_ = out[0];
}

void Spawner::Start(const Command& command) {
  // The argument count tells the reader where arguments stop and environment begins. With one
  // argument and two variables, six strings are sent: directory, processors, "1", the argument,
  // then the variables.
  std::vector<std::string> strings = {command.dir, cpus_,
                                      std::to_string(command.arguments.size())};
  strings.insert(strings.end(), command.arguments.begin(), command.arguments.end());
  strings.insert(strings.end(), command.environment.begin(), command.environment.end());
  std::string request;
  PutNumber(request, static_cast<uint32_t>(strings.size()));
  for (const std::string& s : strings) {
    PutNumber(request, static_cast<uint32_t>(s.size()));
    request += s;
  }
  if (!WriteFull(requests_, request.data(), request.size())) Fail("the spawner has gone");
  ++started_;
}

std::vector<DoorEnd> Spawner::Finish() {
  // End of input marks the last request, so no Start may follow.
  close(requests_);
  std::vector<DoorEnd> ends(started_);
  // Stays -1 for a program no reply arrives for.
  for (DoorEnd& e : ends) e.status = -1;
  for (;;) {
    SpawnReply r{};
    if (!ReadFull(replies_, reinterpret_cast<char*>(&r), sizeof r)) Fail("the spawner has gone");
    // A negative index closes the replies and carries the spawner's own peak.
    if (r.index < 0) {
      ownPeakKb_ = static_cast<long>(r.maxRssKb);
      break;
    }
    if (static_cast<size_t>(r.index) >= ends.size()) Fail("the spawner answered nonsense");
    DoorEnd& e = ends[static_cast<size_t>(r.index)];
    e.status = r.status;
    // Microseconds are split into seconds and remainder: 1500000 becomes 1 s and 500000 us. Only
    // times and peak size are filled in; the other usage fields stay zero.
    e.usage.ru_utime = {static_cast<time_t>(r.userUs / 1000000),
                        static_cast<suseconds_t>(r.userUs % 1000000)};
    e.usage.ru_stime = {static_cast<time_t>(r.systemUs / 1000000),
                        static_cast<suseconds_t>(r.systemUs % 1000000)};
    e.usage.ru_maxrss = static_cast<long>(r.maxRssKb);
  }
  close(replies_);
  WaitDoor(pid_);
  return ends;
}

DoorEnd WaitDoor(pid_t pid) {
  DoorEnd end;
  // A signal can interrupt the wait, which is then simply repeated.
  while (wait4(pid, &end.status, 0, &end.usage) < 0 && errno == EINTR) {
  }
  return end;
}

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ull +
         static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A file that cannot be opened gives an empty map; a repeated name keeps its last value.
std::map<std::string, uint64_t> ReadCounts(const std::string& path) {
  std::map<std::string, uint64_t> counts;
  std::ifstream in(path);
  std::string name;
  uint64_t value = 0;
  while (in >> name >> value) counts[name] = value;
  return counts;
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 50); }

// Nearest rank, without interpolation: for ten values, p 90 gives 0.9 * 9 + 0.5 = 8.6, so index 8.
// With four values the median is index 2, the upper middle one. An empty list gives 0. The vector
// is taken by value, so sorting leaves the caller's order alone.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace zuro::bench
