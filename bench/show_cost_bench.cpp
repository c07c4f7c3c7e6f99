// What one whole default show costs a host, to the microsecond: the built door runs its show
// (the sample ROZA.CFG and ROZA.ANS) on a generated node, a remote ANSI call on a loopback
// socket whose caller takes in everything and answers nothing, many times over. Each run's
// CPU time is the user and system time wait4 reports (the kernel keeps it to the
// nanosecond); its peak resident size comes with it. The show's bytes are known before any
// door runs (expected_show.h): the caller reads each part of it (the start, then each
// step) apart, and when a part's last byte is in, the door's own CPU clock is read, which
// splits the cost into the start (up to the screen), the steps, and the end (from the last
// step until the process is gone: the closing clear, the record written back, the files
// closed). A show whose stream is not exactly the show is named and counted as a failure,
// never dropped; the benchmark then exits 1.
//
//   show_cost_bench [--runs N] [--at-once K] [--program gotmail|nomail] [--cpus 4,5]
//                   [--baseline PATH] [--floor] [--no-host-log]
//
// Each node holds the host's log with the lines a host writes before it runs a door (the
// caller's connection and logon), so the door appends to it; --no-host-log leaves it out,
// and the door then makes the log as on a host's very first call.
//
// --cpus pins every door to those processors. --baseline (given once or more) runs another
// build of the same door (an older one, say, in a file of the program's own name) in turns
// with this one, on the same kind of node, and prints both and the ratio of their medians,
// measured in the same run. --floor does the same with the floor under a show
// (zuro_floor_show, exec'd as the door is): a program that only sends the same show's
// bytes, each step after its ticks.
//
// With ZURO_BENCH_WRAPPER set the door runs under a tool (see door_process.h), which then
// counts in what is measured.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/door_process.h"
#include "bench/support/expected_show.h"
#include "bench/support/show_file.h"
#include "door/mail_script.h"

namespace {

using namespace zuro;
using namespace zuro::bench;
namespace fs = std::filesystem;

// The CPU time a running process has used so far, in microseconds (0 once it is gone).
double ProcessCpuUs(pid_t pid) {
  clockid_t id;
  timespec ts{};
  if (clock_getcpuclockid(pid, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The process's state letter from /proc (R running, S sleeping, Z ended), or 0.
char ProcessState(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[512] = {};
  size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(line, ')');  // the name may hold anything but ends there
  return close != nullptr && close + 2 < line + n ? close[2] : 0;
}

// The door's CPU time once it has gone back to sleep (or ended): the kernel adds a running
// task's time to its clock only at a switch or a timer tick, so the clock is read after.
double CpuWhenAsleep(pid_t pid) {
  const uint64_t giveUp = MonotonicUs() + 20000;
  for (char state = ProcessState(pid); state == 'R' && MonotonicUs() < giveUp;
       state = ProcessState(pid)) {
  }
  return ProcessCpuUs(pid);
}

double Us(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

struct Run {
  bool ok = false;
  std::string failure;  // why the show could not be counted
  double cpuUs = 0, userUs = 0, systemUs = 0, rssKb = 0;
  double faults = 0, sleeps = 0;               // page faults, voluntary context switches
  double startUs = 0, stepsUs = 0, endUs = 0;  // the three parts of cpuUs
  uint64_t received = 0;
};

// The show every caller must receive, byte for byte, worked out before any door runs;
// partEnds: where its start and each of its steps end in the stream.
ShowBytes show;
std::vector<size_t> partEnds;
// The same as a file, for the floor (show_file.h).
std::string floorShowFile;

// The host's log as a host leaves it when it runs a door: it has logged the caller's
// connection and logon there already, so the door appends to a log that exists.
void WriteHostLog(const NodeTree& node) {
  const fs::path log = node.root / "RA.LOG";
  FILE* f = std::fopen(log.c_str(), "wb");
  if (f == nullptr) return;
  std::fputs("+ 06-May 12:00:00 RA01 Connect 38400\r\n"
             "+ 06-May 12:00:03 RA01 John Smith logged in\r\n",
             f);
  std::fclose(f);
}

// One show: the door started on its node, its caller read to the end, the door reaped.
Run OneShow(const NodeTree& node, const std::string& program, const std::vector<int>& cpus) {
  Run run;
  uint16_t port = 0;
  int listener = ListenLoopback(port, 2);
  pid_t pid;
  if (program.empty()) {
    // The floor, started as the door is: its own program, exec'd, on the same line.
    const std::string floor = (BuildDir() / "bench" / "zuro_floor_show").string();
    const std::string line = "tcp:127.0.0.1:" + std::to_string(port);
    pid = fork();
    if (pid == 0) {
      if (!cpus.empty()) Pin(cpus);
      setsid();
      setenv("ZURO_COM2", line.c_str(), 1);
      execl(floor.c_str(), floor.c_str(), floorShowFile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  } else {
    DoorStart how;
    how.program = program;
    how.cpus = cpus;
    pid = StartDoor(node, port, how);
  }
  pollfd p{listener, POLLIN, 0};
  int caller = poll(&p, 1, 30000) == 1 ? accept(listener, nullptr, nullptr) : -1;
  close(listener);
  // Each part of the show is read apart, never past its end; when its last byte is in,
  // the door's CPU clock is read (once the door has gone back to sleep).
  std::vector<double> cpuAtPart;
  std::string stream;
  std::vector<char> buffer(65536);
  size_t part = 0;
  while (caller >= 0) {
    const size_t most = part < partEnds.size()
                            ? std::min(buffer.size(), partEnds[part] - stream.size())
                            : buffer.size();
    ssize_t r = recv(caller, buffer.data(), most, 0);
    if (r <= 0) break;
    stream.append(buffer.data(), static_cast<size_t>(r));
    if (part < partEnds.size() && stream.size() == partEnds[part]) {
      cpuAtPart.push_back(CpuWhenAsleep(pid));
      ++part;
    }
  }
  if (caller >= 0) close(caller);
  DoorEnd end = WaitDoor(pid);
  run.received = stream.size();
  run.userUs = Us(end.usage.ru_utime);
  run.systemUs = Us(end.usage.ru_stime);
  run.cpuUs = run.userUs + run.systemUs;
  run.rssKb = static_cast<double>(end.usage.ru_maxrss);
  run.faults = static_cast<double>(end.usage.ru_minflt + end.usage.ru_majflt);
  run.sleeps = static_cast<double>(end.usage.ru_nvcsw);
  const std::string expected = show.start + show.Tail();
  if (caller < 0)
    run.failure = "never called";
  else if (stream.empty())
    run.failure = "nothing received";
  else if (stream.size() < expected.size() && expected.compare(0, stream.size(), stream) == 0)
    run.failure = "stream cut short";
  else if (stream != expected)
    run.failure = "stream differs from the show";
  else if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0)
    run.failure = "ended other than with exit code 0";
  run.ok = run.failure.empty();
  // The last step's reading is the door asleep before its closing wait; what follows is
  // the closing wake with its clear, the exit handler and the process's end.
  if (run.ok) {
    const double lastStep = cpuAtPart[cpuAtPart.size() - 2];
    run.startUs = cpuAtPart.front();
    run.stepsUs = lastStep - cpuAtPart.front();
    run.endUs = run.cpuUs - lastStep;
  }
  return run;
}

double Line(const char* what, const std::vector<Run>& runs, double Run::*field, double divide = 1) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field / divide);
  std::printf("%-28s median %8.1f, min %8.1f, p90 %8.1f, max %8.1f\n", what, Median(v),
              Percentile(v, 0), Percentile(v, 90), Percentile(v, 100));
  return Median(v);
}

// The table of one door's runs: every show is counted, those whose stream was not
// exactly the show (or that ended badly) are named and left out of the figures. The
// medians of the whole, the start and a step.
std::vector<double> Report(const std::string& name, const std::vector<Run>& runs, size_t steps) {
  std::vector<Run> good;
  std::map<std::string, size_t> failures;
  for (const Run& r : runs) {
    if (r.ok)
      good.push_back(r);
    else
      ++failures[r.failure];
  }
  std::printf("%s: shows %zu/%zu counted, %zu bytes each to the caller\n", name.c_str(),
              good.size(), runs.size(), show.start.size() + show.Tail().size());
  for (const auto& [why, count] : failures)
    std::printf("  not counted: %zu, %s\n", count, why.c_str());
  if (good.empty()) return {0, 0, 0};
  std::printf(
      "CPU per show, microseconds (user and system apart are the kernel's sampled split):\n");
  double whole = Line("  user + system", good, &Run::cpuUs);
  Line("  user", good, &Run::userUs);
  Line("  system", good, &Run::systemUs);
  double start = Line("  start, up to the screen", good, &Run::startUs);
  Line("  the steps", good, &Run::stepsUs);
  double step = Line("  a step, on average", good, &Run::stepsUs, static_cast<double>(steps));
  Line("  closing clear and the end", good, &Run::endUs);
  std::printf("peak RSS, KB:\n");
  Line("  ", good, &Run::rssKb);
  std::printf("per show:\n");
  Line("  page faults", good, &Run::faults);
  Line("  sleeps (voluntary switches)", good, &Run::sleeps);
  return {whole, start, step};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30, atOnce = 3;
  std::string program = "gotmail";
  std::vector<std::string> baselines;
  bool floor = false;
  std::vector<int> cpus;
  bool hostLog = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--floor") == 0) floor = true;
    if (std::strcmp(argv[i], "--no-host-log") == 0) hostLog = false;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--at-once") == 0) atOnce = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
    if (std::strcmp(argv[i], "--baseline") == 0) baselines.push_back(argv[i + 1]);
    if (std::strcmp(argv[i], "--floor") == 0 || std::strcmp(argv[i], "--no-host-log") == 0)
      --i;  // takes no value
    if (std::strcmp(argv[i], "--cpus") == 0) {
      std::stringstream list(argv[i + 1]);
      for (std::string c; std::getline(list, c, ',');) cpus.push_back(std::atoi(c.c_str()));
    }
  }
  if (program != "gotmail" && program != "nomail") {
    std::fprintf(stderr, "show_cost_bench: --program is gotmail or nomail\n");
    return 2;
  }
  const MailScript& script = program == "gotmail" ? kGotMailScript : kNoMailScript;
  const fs::path scratch = ScratchDir("show-cost");
  std::vector<fs::path> doors = {BuildDir() / program};
  for (const std::string& b : baselines) {
    // The node runs its door by the program's own name.
    if (fs::path(b).filename() != program) {
      std::fprintf(stderr, "show_cost_bench: a baseline is a file named %s\n", program.c_str());
      return 2;
    }
    doors.push_back(fs::absolute(b));
  }
  // The show every caller must receive, worked out from the door's own files; the floor
  // sends the same bytes.
  {
    const NodeTree source = MakeShowNode(scratch / "show-source", {}, BuildDir() / program);
    show = ExpectedShow(source.doorDir, script);
    partEnds = {show.start.size()};
    for (const ShowStep& step : show.steps) partEnds.push_back(partEnds.back() + step.bytes.size());
  }
  if (floor) {
    doors.push_back("floor");
    floorShowFile = (scratch / "show.bin").string();
    if (!WriteShowFile(floorShowFile, show)) {
      std::fprintf(stderr, "show_cost_bench: cannot write %s\n", floorShowFile.c_str());
      return 1;
    }
  }

  // Run i is of door i % doors.size(), so the two builds take turns.
  const size_t total = static_cast<size_t>(runs) * doors.size();
  std::vector<Run> results(total);
  std::mutex lock;
  size_t next = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < atOnce; ++w)
    workers.emplace_back([&] {
      for (;;) {
        size_t i;
        NodeTree node;
        {
          // The node generator is not made for threads; one node is made at a time.
          std::lock_guard<std::mutex> hold(lock);
          if (next >= total) return;
          i = next++;
          if (doors[i % doors.size()] != "floor") {
            node =
                MakeShowNode(scratch / ("node" + std::to_string(i)), {}, doors[i % doors.size()]);
            if (hostLog) WriteHostLog(node);
          }
        }
        const bool bare = doors[i % doors.size()] == "floor";
        results[i] = OneShow(node, bare ? std::string() : program, cpus);
        std::error_code ec;
        fs::remove_all(scratch / ("node" + std::to_string(i)), ec);
      }
    });
  for (std::thread& t : workers) t.join();
  std::error_code ec;
  fs::remove_all(scratch, ec);

  std::printf("%s: %d shows of each build, %d at once\n", program.c_str(), runs, atOnce);
  std::vector<std::vector<double>> medians;
  bool allGood = true;
  for (size_t d = 0; d < doors.size(); ++d) {
    std::vector<Run> runsOfDoor;
    for (size_t i = d; i < total; i += doors.size()) {
      runsOfDoor.push_back(results[i]);
      allGood = allGood && results[i].ok;
    }
    std::printf("\n");
    medians.push_back(Report(doors[d].string(), runsOfDoor, script.steps.size()));
  }
  for (size_t d = 1; d < doors.size(); ++d)
    if (medians[d][0] > 0)
      std::printf("this build / %s, medians: whole show %.2f, start %.2f, a step %.2f\n",
                  doors[d].c_str(), medians[0][0] / medians[d][0], medians[0][1] / medians[d][1],
                  medians[0][2] / medians[d][2]);
  return allGood ? 0 : 1;
}
