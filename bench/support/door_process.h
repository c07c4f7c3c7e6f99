// The real door as the benchmarks run it: a generated host node per show, the built
// gotmail linked into its door directory, the caller on a loopback socket the benchmark
// listens on, the door started as a BBS host starts it (its own process, the node's
// directory, ZURO_COM2 naming the line), optionally pinned to some processors and with
// the system-call counter loaded.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/lib/host_tree.h"

namespace zuro::bench {

// The build directory the benchmark was built in (it holds gotmail and the counter).
std::filesystem::path BuildDir();
// A fresh scratch directory under the build directory (the door is hard-linked, so it
// must be on the same file system).
std::filesystem::path ScratchDir(const std::string& name);

// A node for a remote ANSI call on COM2, the door's own files copied from doorFiles
// (ROZA.CFG and ROZA.ANS; empty: the sample ones), the door program linked in. Ends the benchmark
// on failure.
NodeTree MakeShowNode(const std::filesystem::path& dir, const std::filesystem::path& doorFiles,
                      const std::filesystem::path& program);
// Writes ROZA.CFG (the door's sample places and colours) and the given ROZA.ANS.
void WriteDoorFiles(const std::filesystem::path& dir, const std::string& rozaAns);

// A listening loopback socket; port is set to the port it got.
int ListenLoopback(uint16_t& port, int backlog);

struct DoorStart {
  std::string program = "gotmail";  // the door in the node's door directory
  std::vector<int> cpus;            // empty: any processor
  std::string countFile;  // non-empty: load the counter, writing its counts here
  std::string lineOptions;  // after the line's address: ",utf8", ",telnet" or none
};
// With ZURO_BENCH_WRAPPER set (e.g. "valgrind --tool=callgrind"), the door runs under
// that tool, its words split on blanks.
pid_t StartDoor(const NodeTree& node, uint16_t callerPort, const DoorStart& how);

struct DoorEnd {
  int status = 0;
  rusage usage{};
};
DoorEnd WaitDoor(pid_t pid);

// A program to start: its working directory, its arguments (the program first) and its
// whole environment.
struct Command {
  std::string dir;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
};
// The door of the node as StartDoor starts it (without the counter or a wrapper).
Command DoorCommand(const NodeTree& node, uint16_t callerPort, const std::string& program);

// Starts programs through zuro_bench_spawner, a small process of its own (see
// spawner_main.cpp), so that each program's peak resident size is its own and not this
// benchmark's. Start them all, then Finish: it waits for every one and gives how each
// ended, in the order started; one that could not be started has status -1.
class Spawner {
 public:
  explicit Spawner(const std::vector<int>& cpus);
  void Start(const Command& command);
  std::vector<DoorEnd> Finish();
  long OwnPeakKb() const { return ownPeakKb_; }  // the spawner's own, for comparison

 private:
  std::string cpus_;
  pid_t pid_ = -1;
  int requests_ = -1, replies_ = -1;
  size_t started_ = 0;
  long ownPeakKb_ = 0;
};
double CpuSeconds(const rusage& u);
// The monotonic clock in microseconds, as the benchmarks stamp what they see.
uint64_t MonotonicUs();

// Pins the calling process to those processors, as taskset would.
void Pin(const std::vector<int>& cpus);

// The counter's "name value" lines.
std::map<std::string, uint64_t> ReadCounts(const std::string& path);

double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);  // p in 0..100

}  // namespace zuro::bench
