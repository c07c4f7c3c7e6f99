// The real gotmail and nomail in a generated node: started as a BBS host starts a door,
// with the sysop's screen read back through the live screen file and, for a remote
// call, the caller on the other end of a socket pair.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/session/records.h"
#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

using zuro::e2e::BinDir;
using zuro::e2e::ReadAll;
using zuro::e2e::SourceDir;
using zuro::e2e::WriteAll;

// Runs a program and returns its standard output; exit code in code.
std::string Capture(const std::vector<std::string>& argv, int& code) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

const std::string kSampleCfg = "20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n12\r\n";
constexpr size_t kTimeOfCreation = 1307;  // str[5] in EXITINFO.BBS

// A node made by make_node, with the door's files and program in its DOOR directory.
struct Node {
  fs::path root;
  fs::path startDir;
  std::map<std::string, std::string> settings;  // what make_node printed
  fs::path exitInfo() const { return startDir / "EXITINFO.BBS"; }
};

class DoorE2ETest : public zuro::e2e::ScratchTest {
 protected:
  // config empty: no ROZA.CFG at all.
  // screen empty: the door's own ROZA.ANS.
  Node MakeNode(const std::string& name, const std::string& program, const std::string& config,
                const std::vector<std::string>& extra = {}, const std::string& screen = {}) {
    Node node;
    node.root = scratch / name;
    fs::path files = scratch / (name + "-files");
    fs::create_directories(files);
    if (!config.empty()) WriteAll(files / "ROZA.CFG", config);
    if (screen.empty())
      fs::copy_file(SourceDir() / "door" / "ROZA.ANS", files / "ROZA.ANS");
    else
      WriteAll(files / "ROZA.ANS", screen);
    std::vector<std::string> argv = {(BinDir() / "make_node").string(), node.root.string(),
                                     "--door-program", (BinDir() / program).string()};
    if (!config.empty()) {
      argv.push_back("--door-files");
      argv.push_back(files.string());
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    int code = -1;
    std::istringstream out(Capture(argv, code));
    EXPECT_EQ(code, 0) << "make_node failed";
    for (std::string line; std::getline(out, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos && line[0] != '#')
        node.settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    node.startDir = node.settings["START_DIR"];
    // make_node brings the files that lie beside the program along: take them away again.
    if (config.empty()) fs::remove(fs::path(node.settings["DOOR_DIR"]) / "ROZA.CFG");
    // A time no write-back can leave there: proof that the record went back.
    std::string record = ReadAll(node.exitInfo());
    EXPECT_EQ(record.size(), 2363u);
    if (record.size() == 2363u) {
      record.replace(kTimeOfCreation, 6,
                     std::string("\x05"
                                 "99:99",
                                 6));
      WriteAll(node.exitInfo(), record);
    }
    return node;
  }
};

// Signals that reach a door before its first instruction: the host started it with
// them blocked, and they came in before exec (made pending in the child) or in the
// instant after fork (sent by the test at once), or the sysop typed a key on the door's
// terminal that the terminal turns into one.
struct EarlySignals {
  std::vector<int> pending;
  int rightAfterFork = 0;
  std::string typed;  // on a pty that becomes the door's controlling terminal
};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

// One running door.
class Door {
 public:
  Door(const Node& node, const std::string& program, bool remote, const EarlySignals& early = {})
      : screenPath_(node.root / "SCREEN") {
    int pair[2] = {-1, -1};
    if (remote && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    if (!early.typed.empty()) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    }
    bool held = !early.pending.empty() || early.rightAfterFork != 0 || !early.typed.empty();
    sigset_t stops = StopSignalSet(), before;
    if (held) sigprocmask(SIG_BLOCK, &stops, &before);
    pid_ = fork();
    if (pid_ == 0) {
      // As a host starts a door: its own session (no terminal of ours), the node's
      // directory, the line on an inherited descriptor.
      setsid();
      if (!early.typed.empty()) {
        // The first terminal a session leader opens becomes its controlling terminal;
        // the door is in its foreground, so the line discipline signals the door.
        int tty = open(ptsname(master_), O_RDWR);
        if (tty < 0 || tcsetpgrp(tty, getpid()) != 0) _exit(125);
        if (write(master_, early.typed.data(), early.typed.size()) < 0) _exit(125);
        // The terminal turns the key into the signal a moment later.
        for (int i = 0; i < 2000; ++i) {
          sigset_t waiting;
          sigpending(&waiting);
          if (sigismember(&waiting, SIGINT) || sigismember(&waiting, SIGQUIT)) break;
          usleep(1000);
        }
        close(tty);
      }
      for (int sig : early.pending) kill(getpid(), sig);
      if (chdir(node.startDir.c_str()) != 0) _exit(126);
      setenv("ZURO_DRIVES", node.settings.at("ZURO_DRIVES").c_str(), 1);
      setenv("RA", node.settings.at("RA").c_str(), 1);
      setenv("ZURO_SCREEN", screenPath_.c_str(), 1);
      if (remote) {
        // The copy stays open across exec; the pair may already be descriptor 5, which
        // dup2 leaves as it is, close-on-exec included.
        if (pair[1] != 5) dup2(pair[1], 5);
        fcntl(5, F_SETFD, 0);
        setenv("ZURO_COM2", "fd:5", 1);
      }
      int null = open("/dev/null", O_RDWR);
      int log = open((node.root / "door.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, 0);
      dup2(log, 1);
      dup2(log, 2);
      fs::path exe = fs::path(node.settings.at("DOOR_DIR")) / program;
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (held) {
      if (early.rightAfterFork != 0 && pid_ > 0) kill(pid_, early.rightAfterFork);
      sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
    if (remote) {
      close(pair[1]);
      peer_ = pair[0];
      fcntl(peer_, F_SETFL, O_NONBLOCK);
    }
  }
  ~Door() {
    if (pid_ > 0 && !code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    HangUp();
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }
  const std::string& Received() const { return received_; }
  // The 4000 bytes of the sysop's screen.
  std::string Screen() const { return ReadAll(screenPath_); }
  void HangUp() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

  // Takes in what the caller receives and notes the exit; false once the door has ended
  // and the line is drained.
  bool Pump() {
    if (peer_ >= 0) {
      pollfd p{peer_, POLLIN, 0};
      poll(&p, 1, 5);
      char buf[4096];
      ssize_t n;
      while ((n = read(peer_, buf, sizeof buf)) > 0) received_.append(buf, static_cast<size_t>(n));
      if (n == 0) HangUp();
    } else {
      usleep(5000);
    }
    // What the door draws on its terminal is read away, so it never waits for room.
    if (master_ >= 0) {
      char buf[4096];
      while (read(master_, buf, sizeof buf) > 0) {
      }
    }
    if (!code_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    return !code_ || peer_ >= 0;
  }
  std::optional<int> Code() const { return code_; }
  pid_t Pid() const { return pid_; }
  void Signal(int sig) const {
    if (pid_ > 0 && !code_) kill(pid_, sig);
  }

 private:
  fs::path screenPath_;
  pid_t pid_ = -1;
  int peer_ = -1;
  int master_ = -1;
  std::string received_;
  std::optional<int> code_;
};

// Row text (1-based) and whether the cells from column col on, as long as text, hold
// text in attribute attr.
bool ScreenHolds(const std::string& screen, int row, int col, const std::string& text, int attr) {
  if (screen.size() != 4000) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t cell = static_cast<size_t>((row - 1) * 160 + (col - 1 + static_cast<int>(i)) * 2);
    if (screen[cell] != text[i]) return false;
    if (attr >= 0 && static_cast<uint8_t>(screen[cell + 1]) != attr) return false;
  }
  return true;
}

// Runs the doors side by side until all have ended, calling watch after every pump.
// A door that never ends fails the test after a generous minute, not a measured time.
void RunAll(std::vector<Door*> doors, const std::function<void()>& watch = {}) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool running = true; running;) {
    running = false;
    for (Door* d : doors) running |= d->Pump();
    if (watch) watch();
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "a door did not end";
      return;
    }
  }
}

// The processes a process has started and not yet reaped.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

std::string TimeOfCreation(const Node& node) {
  return ReadAll(node.exitInfo()).substr(kTimeOfCreation, 6);
}

TEST_F(DoorE2ETest, BothProgramsPlayTheirShowsOnALocalCall) {
  Node got = MakeNode("got", "gotmail", kSampleCfg);
  Node no = MakeNode("no", "nomail", kSampleCfg);
  Door gotDoor(got, "gotmail", false);
  Door noDoor(no, "nomail", false);
  ASSERT_TRUE(gotDoor.Started() && noDoor.Started());
  // The faded verdict stands in dark grey at column 36 of row 14 for the closing wait.
  bool gotSeen = false, noSeen = false;
  RunAll({&gotDoor, &noDoor}, [&] {
    gotSeen |= ScreenHolds(gotDoor.Screen(), 14, 36, "found some mail to ya!", 8);
    noSeen |= ScreenHolds(noDoor.Screen(), 14, 36, "sorry no mail to ya!", 8);
  });
  EXPECT_TRUE(gotSeen);
  EXPECT_TRUE(noSeen);
  EXPECT_EQ(gotDoor.Code(), 0);
  EXPECT_EQ(noDoor.Code(), 0);
  // Cleared at the end.
  EXPECT_FALSE(ScreenHolds(gotDoor.Screen(), 14, 36, "found", -1));
  EXPECT_FALSE(ScreenHolds(noDoor.Screen(), 14, 36, "sorry", -1));
  EXPECT_NE(ReadAll(got.root / "RA.LOG").find("gotmail 1.00 - new mail announcer (found mail)"),
            std::string::npos);
  EXPECT_NE(ReadAll(no.root / "RA.LOG").find("nomail 1.00 - new mail announcer (no mail)"),
            std::string::npos);
  EXPECT_NE(TimeOfCreation(got), std::string("\x05"
                                             "99:99",
                                             6));
  EXPECT_NE(TimeOfCreation(no), std::string("\x05"
                                            "99:99",
                                            6));
}

TEST_F(DoorE2ETest, MissingConfigIsReportedOnTheConsoleAndEndsWithZero) {
  // A remote call, so that it shows that the caller gets nothing at all.
  Node node = MakeNode("nocfg", "gotmail", "", {"--remote", "38400", "--com", "2"});
  // One in the node's directory does not count: it is not the door's.
  WriteAll(node.startDir / "ROZA.CFG", kSampleCfg);
  const std::string record = ReadAll(node.exitInfo());
  Door door(node, "gotmail", true);
  ASSERT_TRUE(door.Started());
  RunAll({&door});
  EXPECT_EQ(door.Code(), 0);
  EXPECT_TRUE(ScreenHolds(door.Screen(), 2, 1, "Error! ROZA.CFG not found!", 5));
  EXPECT_EQ(door.Received(), "");
  EXPECT_EQ(ReadAll(node.exitInfo()), record);
  EXPECT_EQ(ReadAll(node.root / "RA.LOG"), "");
}

TEST_F(DoorE2ETest, BadNumberEndsWithItsFaultNumber) {
  Node node = MakeNode("bad", "nomail", "20\r\n12\r\n20;\r\n");
  Door door(node, "nomail", false);
  ASSERT_TRUE(door.Started());
  RunAll({&door});
  EXPECT_EQ(door.Code(), 106);
  EXPECT_NE(ReadAll(node.root / "RA.LOG").find("Runtime error 106 at "), std::string::npos);
  EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                              "99:99",
                                              6));
}

TEST_F(DoorE2ETest, RemoteCallerReceivesTheShow) {
  Node node = MakeNode("remote", "gotmail", kSampleCfg, {"--remote", "38400", "--com", "2"});
  Door door(node, "gotmail", true);
  ASSERT_TRUE(door.Started());
  RunAll({&door});
  EXPECT_EQ(door.Code(), 0);
  const std::string& wire = door.Received();
  const std::string screen = ReadAll(SourceDir() / "door" / "ROZA.ANS");
  size_t at = wire.find(screen);
  EXPECT_NE(at, std::string::npos);
  EXPECT_NE(wire.find("\x1B[1;36m\x1B[12;36Hs\r\n", at), std::string::npos);
  EXPECT_NE(wire.find("\x1B[1;30m\x1B[14;36Hfound some mail to ya!\r\n", at), std::string::npos);
  const std::string clear = "\x1B[0;36m\x1B[2J\x1B[H";
  ASSERT_GE(wire.size(), clear.size());
  EXPECT_EQ(wire.substr(wire.size() - clear.size()), clear);
  EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                              "99:99",
                                              6));
}

TEST_F(DoorE2ETest, DisplayCodesInTheScreenReachTheCallerExpanded) {
  // A sysop's screen full of the host's codes: caller and system information, colours
  // and moves. The caller gets what they stand for, in ANSI, and no code itself.
  const std::string roza =
      "Hello \x06"
      "A (\x06W) of \x06"
      "B on node \x0BW.\r\n"
      "\x0B"
      "C messages from \x0B"
      "D to \x0B"
      "E, \x0BH users.\r\n"
      "`A14:Yellow`a7: ANSI \x06X`X+2:!`` done\r\n";
  Node node = MakeNode("codes", "gotmail", kSampleCfg, {"--remote", "38400", "--com", "2"}, roza);
  fs::create_directories(node.root / "MSGBASE");
  WriteAll(node.root / "MSGBASE" / "MSGINFO.BBS", std::string("\x05\x00\x40\x01\x41\x01", 6));
  WriteAll(node.root / "MSGBASE" / "USERS.BBS", std::string(2 * 1016, '\0'));
  Door door(node, "gotmail", true);
  ASSERT_TRUE(door.Started());
  bool seen = false;
  RunAll({&door}, [&] {
    const std::string screen = door.Screen();
    seen |= ScreenHolds(screen, 3, 1, "Yellow ANSI ON   !` done", -1) &&
            ScreenHolds(screen, 3, 1, "Yellow", 14) &&
            ScreenHolds(screen, 1, 1, "Hello John Smith (John) of Springfield on node 01.", -1);
  });
  EXPECT_EQ(door.Code(), 0);
  const std::string expected =
      "Hello John Smith (John) of Springfield on node 01.\r\n"
      "321 messages from 5 to 320, 2 users.\r\n"
      "\x1B[1;33mYellow\x1B[0m ANSI ON \x1B[2C!` done\r\n";
  const std::string& wire = door.Received();
  EXPECT_NE(wire.find(expected), std::string::npos) << wire;
  EXPECT_EQ(wire.find('`', wire.find("ON ")), wire.find("` done")) << "one backquote, shown once";
  EXPECT_EQ(wire.find('\x06'), std::string::npos);
  EXPECT_EQ(wire.find('\x0B'), std::string::npos);
  EXPECT_EQ(wire.find("`A"), std::string::npos);
  EXPECT_TRUE(seen) << "the sysop's screen shows the same";
}

TEST_F(DoorE2ETest, CallerHangingUpEndsTheDoorWithZeroAndTheRecordGoesBack) {
  Node node = MakeNode("hangup", "nomail", kSampleCfg, {"--remote", "38400", "--com", "2"});
  Door door(node, "nomail", true);
  ASSERT_TRUE(door.Started());
  RunAll({&door}, [&] {
    if (door.Received().find("searching") != std::string::npos) door.HangUp();
  });
  EXPECT_EQ(door.Code(), 0);
  EXPECT_NE(ReadAll(node.root / "RA.LOG").find("Carrier lost."), std::string::npos)
      << ReadAll(node.root / "RA.LOG");
  EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                              "99:99",
                                              6));
}

TEST_F(DoorE2ETest, HostSignalsEndTheShowThroughTheExitHandler) {
  // Hosts send SIGHUP when the line drops and SIGTERM when they want the node back: the
  // record must be written back before their SIGKILL follows.
  struct Case {
    int signal;
    const char* logged;
  } cases[] = {{SIGHUP, "Carrier lost."}, {SIGTERM, "Ended by the host (signal 15)."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    std::string name = "signal" + std::to_string(c.signal);
    Node node = MakeNode(name, "gotmail", kSampleCfg, {"--remote", "38400", "--com", "2"});
    Door door(node, "gotmail", true);
    ASSERT_TRUE(door.Started());
    bool sent = false;
    RunAll({&door}, [&] {
      if (!sent && door.Received().find("searching") != std::string::npos) {
        door.Signal(c.signal);
        sent = true;
      }
    });
    EXPECT_TRUE(sent);
    EXPECT_EQ(door.Code(), 0);
    // The show was cut short: the verdict never reached the caller.
    EXPECT_EQ(door.Received().find("found some mail"), std::string::npos);
    EXPECT_NE(ReadAll(node.root / "RA.LOG").find(c.logged), std::string::npos)
        << ReadAll(node.root / "RA.LOG");
    EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                                "99:99",
                                                6));
  }
}

TEST_F(DoorE2ETest, ANodeMessageWithARepeatInsideARepeatIsShownOnceAndTheCallGoesOn) {
  // Another node's user sent this node Ctrl-V Ctrl-Y, length 2, and the pattern Ctrl-V
  // Ctrl-Y. The door start shows it: the call must go on, the record go back, and the
  // message go, or every later call of the node would meet it again.
  Node node = MakeNode("nodemsg", "gotmail", kSampleCfg,
                       {"--multi-line", "--remote", "38400", "--com", "2"});
  WriteAll(node.root / "NODE1.RA", std::string("\x16\x19\x02\x16\x19\r\n", 7));
  Door door(node, "gotmail", true);
  ASSERT_TRUE(door.Started());
  RunAll({&door});
  EXPECT_EQ(door.Code(), 0);
  EXPECT_NE(door.Received().find("found some mail to ya!"), std::string::npos);
  EXPECT_FALSE(fs::exists(node.root / "NODE1.RA"));
  EXPECT_FALSE(fs::exists(node.root / "UserDoes.1"));
  EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                              "99:99",
                                              6));
}

TEST_F(DoorE2ETest, ANodeMessageThatClearsTheScreenOrHangsUpIsShownOnceAndTheCallGoesOn) {
  // Another node's caller wrote a clear screen and a hang-up into the message; the door
  // start shows it. The show must run to its end with the line up, the record go back
  // and the message go.
  Node node = MakeNode("nodemsgcodes", "gotmail", kSampleCfg,
                       {"--multi-line", "--remote", "38400", "--com", "2"});
  WriteAll(node.root / "NODE1.RA", "before`s:after\x0bXend\r\n");
  Door door(node, "gotmail", true);
  ASSERT_TRUE(door.Started());
  RunAll({&door});
  EXPECT_EQ(door.Code(), 0);
  const std::string received = door.Received();
  EXPECT_EQ(received.find("before"), received.rfind("before")) << "shown twice";
  EXPECT_NE(received.find("found some mail to ya!"), std::string::npos) << "the line was dropped";
  EXPECT_FALSE(fs::exists(node.root / "NODE1.RA"));
  EXPECT_FALSE(fs::exists(node.root / "UserDoes.1"));
  EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                              "99:99",
                                              6));
}

TEST_F(DoorE2ETest, ASignalInTheFirstInstantEndsTheDoorCleanly) {
  // Whatever arrives before the door's handlers are in place waits for them and is then
  // taken like a signal during the show: exit code 0, never a death by signal, and the
  // record written back, since the session has begun by the time the end is taken.
  struct Case {
    const char* what;
    EarlySignals early;
    bool remote;
    const char* logged;
  } cases[] = {
      {"terminate before exec", {{SIGTERM}, 0, ""}, true, "Ended by the host (signal 15)."},
      {"hang-up before exec", {{SIGHUP}, 0, ""}, true, "Carrier lost."},
      {"quit before exec", {{SIGQUIT}, 0, ""}, false, "Ended by the host (signal 3)."},
      {"Ctrl-C on the terminal", {{}, 0, "\x03"}, false, "Ended by the host (signal 2)."},
      {"Ctrl-\\ on the terminal", {{}, 0, "\x1c"}, false, "Ended by the host (signal 3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node = MakeNode("early", "gotmail", kSampleCfg,
                         c.remote ? std::vector<std::string>{"--remote", "38400", "--com", "2"}
                                  : std::vector<std::string>{});
    Door door(node, "gotmail", c.remote, c.early);
    ASSERT_TRUE(door.Started());
    RunAll({&door});
    EXPECT_EQ(door.Code(), 0);
    EXPECT_NE(ReadAll(node.root / "RA.LOG").find(c.logged), std::string::npos)
        << ReadAll(node.root / "RA.LOG");
    EXPECT_EQ(door.Received().find("found some mail"), std::string::npos);
    EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                                "99:99",
                                                6));
    EXPECT_FALSE(fs::exists(node.root / "UserDoes.1"));
    fs::remove_all(node.root);
    fs::remove_all(scratch / "early-files");
  }
  // SIGTERM sent the moment the door's process exists, again and again.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    Node node = MakeNode("race", "nomail", kSampleCfg);
    Door door(node, "nomail", false, {{}, SIGTERM, ""});
    ASSERT_TRUE(door.Started());
    RunAll({&door});
    EXPECT_EQ(door.Code(), 0);
    EXPECT_NE(ReadAll(node.root / "RA.LOG").find("Ended by the host (signal 15)."),
              std::string::npos);
    EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                                "99:99",
                                                6));
    fs::remove_all(node.root);
    fs::remove_all(scratch / "race-files");
  }
}

TEST_F(DoorE2ETest, AHostEndingTheDoorWhileACommandRunsGetsTheRecordBack) {
  // The screen runs a long command (the host permits commands in text files); the host
  // ends the door meanwhile and kills it a few seconds later. The door must not wait for
  // the command: it ends it and goes out the normal way, record written back.
  const std::string roza = "before\x18/bin/sleep 120|after\r\n";
  Node node = MakeNode("command", "gotmail", kSampleCfg, {"--remote", "38400", "--com", "2"}, roza);
  std::string config = ReadAll(node.root / "CONFIG.RA");
  ASSERT_GT(config.size(), zuro::hostcfg::CommandsInText.offset);
  config[zuro::hostcfg::CommandsInText.offset] = 1;
  WriteAll(node.root / "CONFIG.RA", config);
  Door door(node, "gotmail", true);
  ASSERT_TRUE(door.Started());
  pid_t command = 0;
  RunAll({&door}, [&] {
    if (command != 0 || door.Code()) return;
    // Once the command is running, not while the door is still starting it.
    for (pid_t child : ChildrenOf(door.Pid()))
      if (ReadAll("/proc/" + std::to_string(child) + "/comm") == "sleep\n") command = child;
    if (command != 0) door.Signal(SIGTERM);
  });
  ASSERT_NE(command, 0) << "the command never ran";
  EXPECT_EQ(door.Code(), 0);
  EXPECT_NE(ReadAll(node.root / "RA.LOG").find("Ended by the host (signal 15)."), std::string::npos)
      << ReadAll(node.root / "RA.LOG");
  EXPECT_NE(TimeOfCreation(node), std::string("\x05"
                                              "99:99",
                                              6));
  EXPECT_EQ(ReadAll(node.exitInfo()).size(), 2363u);
  EXPECT_FALSE(fs::exists(node.root / "UserDoes.1"));
  EXPECT_NE(kill(command, 0), 0) << "the command was ended, not left behind";
}

TEST_F(DoorE2ETest, LocalCallNeverTouchesTheLine) {
  // A line is configured and handed over, but the record says the sysop is at the console.
  Node node = MakeNode("local", "nomail", kSampleCfg);
  Door door(node, "nomail", true);
  ASSERT_TRUE(door.Started());
  RunAll({&door});
  EXPECT_EQ(door.Code(), 0);
  EXPECT_EQ(door.Received(), "");
}

TEST_F(DoorE2ETest, MissingSessionRecordIsReportedAndNothingIsWritten) {
  Node node = MakeNode("noexit", "gotmail", kSampleCfg);
  fs::remove(node.exitInfo());
  Door door(node, "gotmail", false);
  ASSERT_TRUE(door.Started());
  std::string screen;
  RunAll({&door}, [&] { screen = door.Screen(); });
  EXPECT_EQ(door.Code(), 0);
  EXPECT_TRUE(ScreenHolds(screen, 1, 1, "\xFE Error opening EXITINFO.BBS! (READ)", -1))
      << screen.substr(0, 160);
  EXPECT_FALSE(fs::exists(node.exitInfo()));
}

}  // namespace
