// Shared ground of the end-to-end tests: where the built programs and the sources lie,
// whole files, and programs run as a BBS host runs them (their own session, standard
// streams on pipes or on a pty, a line on an inherited descriptor).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zuro::e2e {

namespace fs = std::filesystem;

inline fs::path BinDir() {
  if (const char* dir = std::getenv("ZURO_BIN_DIR")) return dir;
  // Run by hand from the build tree: the test program lies in <build>/tests.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline fs::path SourceDir() {
  if (const char* dir = std::getenv("ZURO_SOURCE_DIR")) return dir;
#ifdef ZURO_SOURCE_TREE
  return fs::path(ZURO_SOURCE_TREE);
#else
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How a program is started: arguments, the environment on top of ours (with every door
// setting of ours taken away first), the directory, and a descriptor to hand over.
struct Launch {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  fs::path dir;
  int handOver = -1;             // this descriptor ...
  int handOverAs = -1;           // ... appears in the program as this one
  std::string input;             // standard input (a pipe) when not on a pty
  bool holdStopSignals = false;  // started with HUP, TERM, INT and QUIT blocked
};

// DOOR32.SYS for a call on this comm type and handle: John Smith, 45 minutes, node 2.
inline std::string Door32SysText(const std::string& comm, const std::string& handle,
                                 const std::string& emulation = "1",
                                 const std::string& alias = "Johnny") {
  std::string out;
  for (const std::string& line :
       {comm, handle, std::string("38400"), std::string("Test BBS 1.0"), std::string("17"),
        std::string("John Smith"), alias, std::string("100"), std::string("45"), emulation,
        std::string("2")})
    out += line + "\r\n";
  return out;
}

struct Ended {
  int code = -1;  // exit code, or 1000 + signal
  std::string out, err;
};

namespace detail {

inline void Child(const Launch& l) {
  for (const char* name :
       {"ZURO_DRIVES", "RA", "ZURO_SCREEN", "ZURO_COM1", "ZURO_COM2", "ZURO_COM3"})
    unsetenv(name);
  for (const auto& [name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
  if (!l.dir.empty() && chdir(l.dir.c_str()) != 0) _exit(126);
  if (l.handOver >= 0) {
    if (l.handOver != l.handOverAs) dup2(l.handOver, l.handOverAs);
    fcntl(l.handOverAs, F_SETFD, 0);
  }
  // A host hands over its standard streams and the caller's line, nothing else of its own
  // (what closes at the exec may stay open until then).
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (fd != l.handOverAs && flags >= 0 && (flags & FD_CLOEXEC) == 0) close(fd);
  }
  if (l.holdStopSignals) {  // as the doors ask hosts to start them
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
  }
  std::vector<char*> args;
  for (const auto& a : l.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

inline int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Reads the descriptors until each is at its end (a door that never ends fails the test
// after a generous minute, not a measured time).
inline void Drain(std::vector<std::pair<int, std::string*>> sources) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sources.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end";
      return;
    }
    std::vector<pollfd> fds;
    for (auto& s : sources) fds.push_back({s.first, POLLIN, 0});
    poll(fds.data(), fds.size(), 100);
    for (size_t i = sources.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(sources[i].first, buf, sizeof buf);
      if (n > 0) {
        sources[i].second->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(sources[i].first);
        sources.erase(sources.begin() + static_cast<long>(i));
      }
    }
  }
}

}  // namespace detail

// As a headless host starts a door: its own session (no terminal), standard input from
// a pipe, standard output and standard error each on a pipe of its own.
inline Ended RunHeadless(const Launch& l) {
  int in[2], out[2], err[2];
  Ended result;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd > 2) close(fd);
    detail::Child(l);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!l.input.empty() && write(in[1], l.input.data(), l.input.size()) < 0)
    ADD_FAILURE() << "input";
  close(in[1]);
  detail::Drain({{out[0], &result.out}, {err[0], &result.err}});
  result.code = detail::Wait(pid);
  return result;
}

// As a host that runs doors on a pty: the pty is the program's controlling terminal and
// its standard input, output and error; out is everything the program wrote there.
inline Ended RunOnPty(const Launch& l) {
  Ended result;
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return result;
  if (pid == 0) detail::Child(l);
  detail::Drain({{master, &result.out}});  // EIO at the end: the program has gone
  result.code = detail::Wait(pid);
  return result;
}

// make_node with these arguments; the settings it printed (NAME=value lines).
inline std::map<std::string, std::string> MakeNode(const std::vector<std::string>& args) {
  Launch l;
  l.argv = {(BinDir() / "make_node").string()};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  Ended e = RunHeadless(l);
  EXPECT_EQ(e.code, 0) << e.err;
  std::map<std::string, std::string> settings;
  std::istringstream lines(e.out);
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '#')
      settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return settings;
}

// A scratch directory of its own for each test.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zuro-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  fs::path scratch;
};

}  // namespace zuro::e2e
