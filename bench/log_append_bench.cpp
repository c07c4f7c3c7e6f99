// What a line of the host's log costs now that it goes in under the append lock (lock,
// seek to the end, write, unlock), on one machine, on the file system of the build tree:
//   - LogLine: a line as WriteLog writes it (DosAppend, Write, Close);
//   - LogLineWithoutAppendLock: the same open and close, the line written straight to the
//     descriptor with O_APPEND, as before the lock: the floor the lock adds to;
//   - LineOnOpenFile / ...WithoutAppendLock: one file kept open, a line written each time
//     with and without the lock: the lock's own cost, without the open around it;
//   - PosixAppend: open(O_APPEND), write, close, no sharing locks at all: the least a log
//     line can cost;
//   - LogLineFourNodes: four processes appending at once, each line under the lock (real
//     time per line over all four): what waiting for one another costs.
// Compare the first with the second two in the same run (the ratio, not the time, is the
// figure); every line is checked to have gone in.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos_files.h"

namespace {

using namespace zuro;

const std::string kLine =
    "> 25-Dec 14:03:27 RA01 gotmail 1.00 - new mail announcer (found mail)\r\n";

struct LogFile {
  std::string path;
  LogFile() {
    char pattern[] = "/tmp/zuro-log-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path = std::string(pattern) + "/RA.LOG";
  }
  ~LogFile() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
  uint64_t Size() const { return std::filesystem::file_size(path); }
};

void CheckLines(benchmark::State& state, const LogFile& log, uint64_t lines) {
  if (log.Size() != lines * kLine.size()) state.SkipWithError("a line did not go in whole");
}

void LogLine(benchmark::State& state) {
  LogFile log;
  uint64_t lines = 0;
  for (auto _ : state) {
    DosFile f;
    if (DosAppend(log.path, f) || f.Write(kLine.data(), kLine.size()) || f.Close())
      state.SkipWithError("append failed");
    ++lines;
  }
  CheckLines(state, log, lines);
}
BENCHMARK(LogLine);

void LogLineWithoutAppendLock(benchmark::State& state) {
  LogFile log;
  uint64_t lines = 0;
  for (auto _ : state) {
    DosFile f;
    if (DosAppend(log.path, f)) state.SkipWithError("append failed");
    if (write(f.NativeHandle(), kLine.data(), kLine.size()) != static_cast<ssize_t>(kLine.size()))
      state.SkipWithError("write failed");
    f.Close();
    ++lines;
  }
  CheckLines(state, log, lines);
}
BENCHMARK(LogLineWithoutAppendLock);

// The lock alone: one file kept open, a line written each time with and without it.
void LineOnOpenFile(benchmark::State& state) {
  LogFile log;
  DosFile f;
  if (DosAppend(log.path, f)) state.SkipWithError("append failed");
  uint64_t lines = 0;
  for (auto _ : state) {
    if (f.Write(kLine.data(), kLine.size())) state.SkipWithError("write failed");
    ++lines;
  }
  f.Close();
  CheckLines(state, log, lines);
}
BENCHMARK(LineOnOpenFile);

void LineOnOpenFileWithoutAppendLock(benchmark::State& state) {
  LogFile log;
  DosFile f;
  if (DosAppend(log.path, f)) state.SkipWithError("append failed");
  uint64_t lines = 0;
  for (auto _ : state) {
    if (write(f.NativeHandle(), kLine.data(), kLine.size()) != static_cast<ssize_t>(kLine.size()))
      state.SkipWithError("write failed");
    ++lines;
  }
  f.Close();
  CheckLines(state, log, lines);
}
BENCHMARK(LineOnOpenFileWithoutAppendLock);

void PosixAppend(benchmark::State& state) {
  LogFile log;
  uint64_t lines = 0;
  for (auto _ : state) {
    int fd = open(log.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, kLine.data(), kLine.size()) != static_cast<ssize_t>(kLine.size()))
      state.SkipWithError("write failed");
    close(fd);
    ++lines;
  }
  CheckLines(state, log, lines);
}
BENCHMARK(PosixAppend);

void LogLineFourNodes(benchmark::State& state) {
  constexpr int kNodes = 4, kLinesEach = 2000;
  LogFile log;
  uint64_t lines = 0;
  for (auto _ : state) {
    pid_t nodes[kNodes];
    for (pid_t& node : nodes) {
      node = fork();
      if (node == 0) {
        for (int i = 0; i < kLinesEach; ++i) {
          DosFile f;
          if (DosAppend(log.path, f) || f.Write(kLine.data(), kLine.size()) || f.Close()) _exit(1);
        }
        _exit(0);
      }
    }
    for (pid_t node : nodes) {
      int status = 0;
      waitpid(node, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("a node failed");
    }
    lines += kNodes * kLinesEach;
  }
  CheckLines(state, log, lines);
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LogLineFourNodes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
