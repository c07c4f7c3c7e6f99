// door32 as a launcher a host can trust: the program found from where the host started
// it, the door started with nothing of the launcher's but the caller's line and with the
// stop signals still held, every stop signal handed on, the node's folder gone on every
// way out (and after a launcher killed outright, at the next run), handles that are no
// line refused, and nothing of a bad drop file let loose on the sysop's terminal.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/lib/door32_sys.h"

namespace zuro::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A door32 started and left running, its caller on the other end of a socket pair.
struct Running {
  pid_t pid = -1;
  int caller = -1;  // our end of the socket
  // Everything the caller has received so far; waits at most a generous while for more.
  std::string received;
  bool WaitFor(const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (received.find(text) == std::string::npos && Clock::now() < deadline) {
      pollfd p{caller, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(caller, buf, sizeof buf, 0);
      if (n <= 0) return false;
      received.append(buf, static_cast<size_t>(n));
    }
    return received.find(text) != std::string::npos;
  }
  // Reads until the line ends: no process holds the door's end any more.
  bool LineEnds() {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      pollfd p{caller, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(caller, buf, sizeof buf, 0);
      if (n <= 0) return true;
      received.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
};

// Starts l headless (its own session, standard streams on /dev/null) with one end of a
// socket pair as descriptor `handle`, and returns once the program has been exec'd.
Running Start(Launch l, int handle) {
  Running r;
  int pair[2], exec[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_EQ(pipe2(exec, O_CLOEXEC), 0);
  l.handOver = pair[1];
  l.handOverAs = handle;
  r.pid = fork();
  if (r.pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    // The exec pipe closes with the exec, and tells the test it has happened; kept out of
    // the way of the descriptor handed over.
    if (fcntl(exec[1], F_DUPFD_CLOEXEC, 900) < 0) _exit(125);
    close(exec[1]);
    detail::Child(l);
  }
  close(pair[1]);
  close(exec[1]);
  char c;
  while (read(exec[0], &c, 1) < 0 && errno == EINTR) {
  }
  close(exec[0]);
  r.caller = pair[0];
  return r;
}

class Door32LauncherTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    tmp = scratch / "tmp";
    fs::create_directories(tmp);
    WriteAll(scratch / "DOOR32.SYS", Door32SysText("1", "7"));
  }
  Launch Door32(const std::vector<std::string>& args) {
    Launch l;
    l.argv = {(BinDir() / "door32").string()};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.env = {{"TMPDIR", tmp.string()}};
    return l;
  }
  // door32 run to its end on a socket pair, the socket as descriptor 7.
  Ended Run(Launch l, std::string* received = nullptr) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    l.handOver = pair[1];
    l.handOverAs = 7;
    Ended e = RunHeadless(l);
    close(pair[1]);
    char buf[4096];
    for (ssize_t n; (n = recv(pair[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
      if (received) received->append(buf, static_cast<size_t>(n));
    close(pair[0]);
    return e;
  }
  std::vector<fs::path> Folders() {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path());
    return left;
  }
  fs::path tmp;
};

TEST_F(Door32LauncherTest, ARelativeProgramIsFoundFromWhereTheHostStartedIt) {
  Launch l = Door32({"DOOR32.SYS", fs::relative(BinDir() / "gotmail", scratch).string()});
  l.dir = scratch;
  std::string received;
  Ended e = Run(l, &received);
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.err, "");
  EXPECT_NE(received.find("found some mail to ya!"), std::string::npos);
  EXPECT_TRUE(Folders().empty());
}

TEST_F(Door32LauncherTest, ArgumentsAfterTheProgramAreTheDoors) {
  // door32 answers --version in its own place; after the program it is the door's.
  for (const char* ask : {"--version", "--help"}) {
    SCOPED_TRACE(ask);
    Ended e =
        Run(Door32({(scratch / "DOOR32.SYS").string(), (BinDir() / "gotmail").string(), ask}));
    EXPECT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out.rfind("gotmail 1.00 - new mail announcer (found mail), built on ", 0), 0u)
        << e.out;
    EXPECT_TRUE(Folders().empty());
  }
  Ended own = Run(Door32({"--utf8", "--version", (scratch / "DOOR32.SYS").string()}));
  EXPECT_EQ(own.code, 0);
  EXPECT_EQ(own.out.rfind("door32, built on ", 0), 0u) << own.out;
}

TEST_F(Door32LauncherTest, TheDoorGetsTheLineAndTheStopSignalsStillHeldAndNothingElse) {
  Launch l = Door32({(scratch / "DOOR32.SYS").string(), ZURO_EXEC_HELPER});
  l.env["EXEC_HELPER_REPORT"] = (scratch / "report").string();
  Ended e = Run(l);
  EXPECT_EQ(e.code, 0) << e.err;
  std::string report = ReadAll(scratch / "report");
  // The standard streams and the caller's line: the drop file was closed before.
  EXPECT_NE(report.find("\nfds=0,1,2,7\n"), std::string::npos) << report;
  // HUP, INT, QUIT and TERM held, for the door to let through once it can end cleanly.
  size_t at = report.find("sigblk=");
  ASSERT_NE(at, std::string::npos) << report;
  unsigned long long mask = std::stoull(report.substr(at + 7, 16), nullptr, 16);
  const unsigned long long stops = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) |
                                   (1ull << (SIGQUIT - 1)) | (1ull << (SIGTERM - 1));
  EXPECT_EQ(mask & stops, stops) << report;
  EXPECT_EQ(mask & (1ull << (SIGCHLD - 1)), 0u) << report;
  EXPECT_TRUE(Folders().empty());
}

// The host's own settings reach the door, but for the node's: its drives, its system
// directory and the caller's line as the only COM port, each once.
TEST_F(Door32LauncherTest, TheDoorGetsTheNodesSettingsInPlaceOfTheHosts) {
  WriteAll(scratch / "door.sh", "#!/bin/sh\npwd > '" + (scratch / "report").string() +
                                    "'\nenv >> '" + (scratch / "report").string() + "'\n");
  fs::permissions(scratch / "door.sh", fs::perms::owner_all);
  Launch l = Door32({(scratch / "DOOR32.SYS").string(), (scratch / "door.sh").string()});
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"ZURO_DRIVES", "D=/srv/old"},
                                                        {"RA", "D:\\"},
                                                        {"ZURO_COM2", "serial:/dev/ttyS1"},
                                                        {"ZURO_COM42", "fd:9"},
                                                        {"ZURO_COM99", "fd:8"},
                                                        {"ZURO_COM100", "kept"},
                                                        {"ZURO_COMX", "kept"},
                                                        {"HOST_SETTING", "kept"}})
    l.env[name] = value;
  Ended e = Run(l);
  ASSERT_EQ(e.code, 0) << e.err;
  std::vector<std::string> lines;
  std::istringstream report(ReadAll(scratch / "report"));
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  const std::string folder = lines[0].substr(0, lines[0].rfind('/'));  // started in NODE2
  EXPECT_EQ(lines[0], folder + "/NODE2");
  EXPECT_EQ(folder.rfind((tmp / "door32-").string(), 0), 0u) << folder;
  std::multiset<std::string> settings;
  for (const std::string& line : lines)
    if (line.rfind("ZURO_COM", 0) == 0 || line.rfind("ZURO_DRIVES=", 0) == 0 ||
        line.rfind("RA=", 0) == 0 || line.rfind("HOST_", 0) == 0)
      settings.insert(line);
  EXPECT_EQ(settings, (std::multiset<std::string>{"ZURO_DRIVES=C=" + folder, "RA=C:\\",
                                                  "ZURO_COM1=fd:7", "ZURO_COM100=kept",
                                                  "ZURO_COMX=kept", "HOST_SETTING=kept"}));
  EXPECT_TRUE(Folders().empty());
}

// door32 writes the English prompt file from bytes it has built in: the node builder's.
TEST_F(Door32LauncherTest, TheNodesPromptFileIsTheNodeBuildersOwn) {
  WriteAll(scratch / "door.sh",
           "#!/bin/sh\ncp ../ENGLISH.RAL '" + (scratch / "ral").string() + "'\n");
  fs::permissions(scratch / "door.sh", fs::perms::owner_all);
  Ended e = Run(Door32({(scratch / "DOOR32.SYS").string(), (scratch / "door.sh").string()}));
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_TRUE(ReadAll(scratch / "ral") == BuildEnglishRal());
  EXPECT_TRUE(Folders().empty());
}

// A program the system cannot run (no script line, no machine code it knows) gets past
// the checks; its exec fails: named, exit code 127 as a shell gives, the folder gone.
TEST_F(Door32LauncherTest, AProgramThatCannotBeRunIsNamedAndTheFolderGoes) {
  WriteAll(scratch / "garbage", std::string("\x01\x02 no program\n"));
  fs::permissions(scratch / "garbage", fs::perms::owner_all);
  Ended e = Run(Door32({(scratch / "DOOR32.SYS").string(), (scratch / "garbage").string()}));
  EXPECT_EQ(e.code, 127) << e.err;
  EXPECT_EQ(e.err, "door32: " + (scratch / "garbage").string() + ": Exec format error\n");
  EXPECT_TRUE(Folders().empty());
}

// A host that leaves TMPDIR alone: the node goes where door32 keeps its folders (memory
// where every user may keep private folders), is gone after the call, and a folder a
// killed launcher left there goes too.
TEST_F(Door32LauncherTest, WithoutTmpdirTheNodeGoesInTheLaunchersOwnPlace) {
  const fs::path base = MemoryFolderTakesNodes("/dev/shm") ? "/dev/shm" : "/tmp";
  // A stale folder: its launcher and door are gone (a child of ours, reaped).
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(detail::Wait(gone), 0);
  const fs::path stale = base / ("door32-" + std::to_string(100000 + getpid() % 900000));
  fs::create_directories(stale);
  WriteAll(stale / "door32.pids", std::to_string(gone) + " " + std::to_string(gone) + "\n");
  WriteAll(scratch / "door.sh", "#!/bin/sh\npwd > '" + (scratch / "report").string() + "'\n");
  fs::permissions(scratch / "door.sh", fs::perms::owner_all);
  Launch l = Door32({(scratch / "DOOR32.SYS").string(), (scratch / "door.sh").string()});
  l.env["TMPDIR"] = "";  // as unset
  Ended e = Run(l);
  ASSERT_EQ(e.code, 0) << e.err;
  const std::string started = ReadAll(scratch / "report");
  EXPECT_EQ(started.rfind((base / "door32-").string(), 0), 0u) << started;
  const fs::path folder = fs::path(started.substr(0, started.rfind('/')));
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_FALSE(fs::exists(stale));
  std::error_code ec;
  fs::remove_all(stale, ec);
}

TEST_F(Door32LauncherTest, EveryStopSignalReachesTheDoorAndTheFolderGoes) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Running r =
        Start(Door32({(scratch / "DOOR32.SYS").string(), (BinDir() / "gotmail").string()}), 7);
    ASSERT_TRUE(r.WaitFor("\x1b[12;36H"));  // the show has begun
    kill(r.pid, sig);
    EXPECT_EQ(detail::Wait(r.pid), 0);  // the door's own clean end
    EXPECT_TRUE(r.LineEnds());          // and no door left running on
    EXPECT_EQ(r.received.find("found some mail to ya!"), std::string::npos);
    close(r.caller);
    EXPECT_TRUE(Folders().empty());
  }
}

// A host that starts door32 with the stop signals held, as the README asks, and signals
// at once: the door still gets the signal and ends before its show.
TEST_F(Door32LauncherTest, AStopSignalAtTheStartEndsTheDoorCleanly) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Launch l = Door32({(scratch / "DOOR32.SYS").string(), (BinDir() / "gotmail").string()});
    l.holdStopSignals = true;
    Running r = Start(l, 7);
    kill(r.pid, sig);
    EXPECT_EQ(detail::Wait(r.pid), 0);
    EXPECT_TRUE(r.LineEnds());
    EXPECT_EQ(r.received.find("found some mail to ya!"), std::string::npos);
    close(r.caller);
    EXPECT_TRUE(Folders().empty());
  }
}

TEST_F(Door32LauncherTest, AFolderLeftByAKilledLauncherGoesAtTheNextRun) {
  // Doors left running by a killed launcher become ours to reap.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Running r =
      Start(Door32({(scratch / "DOOR32.SYS").string(), (BinDir() / "gotmail").string()}), 7);
  ASSERT_TRUE(r.WaitFor("\x1b[12;36H"));
  kill(r.pid, SIGKILL);
  EXPECT_EQ(detail::Wait(r.pid), 1000 + SIGKILL);
  ASSERT_EQ(Folders().size(), 1u);
  const fs::path left = Folders()[0];

  // While its door still runs, the folder is not stale.
  Ended e = Run(Door32({(scratch / "DOOR32.SYS").string(), ZURO_EXEC_HELPER}));
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(Folders(), std::vector<fs::path>{left});

  // The caller hangs up; the door ends and is reaped.
  close(r.caller);
  int status = 0;
  pid_t door = -1;
  while ((door = waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
  }
  EXPECT_GT(door, 0);
  // A folder of a live launcher of another node (our own pid stands in) stays too.
  fs::create_directories(tmp / "door32-Live01");
  WriteAll(tmp / "door32-Live01" / "door32.pids", std::to_string(getpid()) + " 0\n");
  e = Run(Door32({(scratch / "DOOR32.SYS").string(), ZURO_EXEC_HELPER}));
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(Folders(), std::vector<fs::path>{tmp / "door32-Live01"});
}

TEST_F(Door32LauncherTest, WhatCannotBeTheLineOrTheDoorIsRefusedNamingIt) {
  const fs::path mark = scratch / "ran";
  WriteAll(scratch / "mark.sh", "#!/bin/sh\ntouch " + mark.string() + "\n");
  fs::permissions(scratch / "mark.sh", fs::perms::owner_all);
  WriteAll(scratch / "plain", "not a line");
  struct Case {
    const char* name;
    std::string drop;      // DOOR32.SYS
    std::string handOver;  // what is handed over as descriptor 7: socket, file, dir, null
    std::string program;   // empty: mark.sh
    std::string error;
  } cases[] = {
      {"a handle nobody handed over", Door32SysText("2", "3"), "socket", "",
       "DOOR32.SYS: line 2 (comm or socket handle): descriptor 3 is not open"},
      {"a regular file", Door32SysText("2", "7"), "file", "",
       "line 2 (comm or socket handle): descriptor 7 is a regular file, not a socket, pty or tty"},
      {"a directory", Door32SysText("2", "7"), "dir", "",
       "line 2 (comm or socket handle): descriptor 7 is a directory"},
      {"/dev/null", Door32SysText("1", "7"), "null", "",
       "line 2 (comm or socket handle): descriptor 7 is a character device that is no terminal"},
      {"-1 without a terminal", Door32SysText("2", "-1"), "socket", "",
       "line 2 (comm or socket handle): \"-1\" names no line"},
      {"a program that is a directory", Door32SysText("2", "7"), "socket", "dir",
       "is a directory, not a door program"},
      {"a screen-clearing alias", Door32SysText("2", "7", "1", "J\x1b[2J\x1b]0;x\x07"), "socket",
       "", "line 7 (alias): \"J\\x1B[2J\\x1B]0;x\\x07\" holds control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(scratch / "DOOR32.SYS", c.drop);
    const std::string program =
        c.program == "dir" ? scratch.string() : (scratch / "mark.sh").string();
    Launch l = Door32({(scratch / "DOOR32.SYS").string(), program});
    int fd = -1, pair[2] = {-1, -1};
    if (c.handOver == "socket") {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      fd = pair[1];
    } else {
      const std::string path = c.handOver == "file"  ? (scratch / "plain").string()
                               : c.handOver == "dir" ? scratch.string()
                                                     : std::string("/dev/null");
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    l.handOver = fd;
    l.handOverAs = 7;
    Ended e = RunHeadless(l);
    close(fd);
    if (pair[0] >= 0) close(pair[0]);
    EXPECT_EQ(e.code, 1) << e.err;
    EXPECT_EQ(e.err.rfind("door32: ", 0), 0u) << e.err;
    EXPECT_NE(e.err.find(c.error), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(e.err.find('\x07'), std::string::npos);
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(Folders().empty());
  }
}

TEST_F(Door32LauncherTest, ADropFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  // A FIFO left where DOOR32.SYS should be would hold an ordinary open until someone
  // writes to it: the launcher must refuse it at once, as it refuses a directory.
  const fs::path fifo = scratch / "FIFO.SYS";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dir = scratch / "DIR.SYS";
  fs::create_directories(dir);
  struct Case {
    fs::path drop;
    const char* error;
  } cases[] = {{fifo, "is not a regular file"}, {dir, "is a directory, not a drop file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop.string());
    Launch l = Door32({c.drop.string(), (BinDir() / "gotmail").string()});
    // A launcher that waited would be ended by timeout with a code of its own.
    l.argv.insert(l.argv.begin(), {"/usr/bin/timeout", "20"});
    Ended e = Run(l);
    EXPECT_EQ(e.code, 1) << e.err;
    EXPECT_NE(e.err.find(c.error), std::string::npos) << e.err;
    EXPECT_TRUE(Folders().empty());
  }
}

}  // namespace
}  // namespace zuro::e2e
