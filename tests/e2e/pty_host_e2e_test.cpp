// Hosts that run their doors on a pty they bridge to the caller, as door32 meets them:
// the pty is the door's controlling terminal and standard streams, and the drop file
// names the caller's socket (left open in the door), -1, or comm 0. The caller must get
// the show and nothing else on the pty, nothing may reach the socket, a hang-up must end
// the door, and no key from the caller's side may reach the sysop's hotkeys.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace zuro::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// What the test does on the caller's side of the pty: once `after` has appeared (after
// what the previous step waited for), type `keys`, or hang up.
struct Step {
  std::string after;
  std::string keys;
  bool hangUp = false;
};

struct PtyCall {
  Ended ended;                 // out: everything the door's side wrote on the pty
  std::string onSocket;        // what reached the socket the drop file names
  double endAfterHangUp = -1;  // seconds from the hang-up to the launcher's end
};

// Runs l on a fresh pty as its controlling terminal and standard streams, with one end
// of a socket pair handed over as descriptor `handle`, and plays the steps.
PtyCall RunOnPtyHost(Launch l, int handle, const std::vector<Step>& steps) {
  PtyCall call;
  int pair[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  l.handOver = pair[1];
  l.handOverAs = handle;
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return call;
  if (pid == 0) detail::Child(l);
  close(pair[1]);
  size_t next = 0, from = 0;
  Clock::time_point hungUp{};
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (master >= 0 && Clock::now() < deadline) {
    while (next < steps.size()) {
      size_t at = call.ended.out.find(steps[next].after, from);
      if (at == std::string::npos) break;
      from = at + steps[next].after.size();
      if (steps[next].hangUp) {
        close(master);
        master = -1;
        hungUp = Clock::now();
        break;
      }
      EXPECT_EQ(write(master, steps[next].keys.data(), steps[next].keys.size()),
                static_cast<ssize_t>(steps[next].keys.size()));
      ++next;
    }
    if (master < 0) break;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      call.ended.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {  // EIO: the door's side has gone
      close(master);
      master = -1;
    }
  }
  EXPECT_LT(Clock::now(), deadline) << "the door did not end";
  if (master >= 0) close(master);
  call.ended.code = detail::Wait(pid);
  if (hungUp != Clock::time_point{})
    call.endAfterHangUp = std::chrono::duration<double>(Clock::now() - hungUp).count();
  char buf[4096];
  for (ssize_t n; (n = recv(pair[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    call.onSocket.append(buf, static_cast<size_t>(n));
  close(pair[0]);
  return call;
}

// The three conventions of hosts that run doors on a pty, the socket on descriptor 5.
struct HostKind {
  const char* name;
  std::string comm, handle;
};
const HostKind kPtyHosts[] = {
    {"comm 0 with the caller's socket", "0", "5"},
    {"comm 2 with the caller's socket left open", "2", "5"},
    {"comm 2 with handle -1", "2", "-1"},
};

class PtyHostE2ETest : public ScratchTest {
 protected:
  // door32 on a drop file for this host, running program; TMPDIR is the scratch folder.
  Launch Door32(const HostKind& host, const fs::path& program) {
    WriteAll(scratch / "DOOR32.SYS", Door32SysText(host.comm, host.handle));
    Launch l;
    l.argv = {(BinDir() / "door32").string(), (scratch / "DOOR32.SYS").string(), program.string()};
    l.env = {{"TMPDIR", scratch.string()}};
    return l;
  }
  // The show as a caller on a plain socket receives it from door32: the reference.
  std::string ShowOnASocket() {
    WriteAll(scratch / "DOOR32.SYS", Door32SysText("1", "7"));
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Launch l;
    l.argv = {(BinDir() / "door32").string(), (scratch / "DOOR32.SYS").string(),
              (BinDir() / "gotmail").string()};
    l.env = {{"TMPDIR", scratch.string()}};
    l.handOver = pair[1];
    l.handOverAs = 7;
    Ended e = RunHeadless(l);
    EXPECT_EQ(e.code, 0) << e.err;
    close(pair[1]);
    std::string show;
    char buf[4096];
    for (ssize_t n; (n = recv(pair[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
      show.append(buf, static_cast<size_t>(n));
    close(pair[0]);
    return show;
  }
  // A mark that the sysop's shell (Alt-J) leaves when it runs.
  void ShellLeavesAMark(Launch& l) {
    l.env["COMSPEC"] = ZURO_EXEC_HELPER;
    l.env["EXEC_HELPER_REPORT"] = (scratch / "shell-ran").string();
    l.env["EXEC_HELPER_SAY"] = "the shell ran";
  }
  bool ShellRan() { return fs::exists(scratch / "shell-ran"); }
  // Only the drop file is left in TMPDIR: door32's node is gone.
  void NodeIsGone() {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(scratch))
      if (entry.path().filename() != "shell-ran") left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{scratch / "DOOR32.SYS"});
  }
};

TEST_F(PtyHostE2ETest, TheCallerGetsTheShowOnThePtyAndNothingElse) {
  const std::string show = ShowOnASocket();
  ASSERT_NE(show.find("found some mail to ya!"), std::string::npos);
  for (const HostKind& host : kPtyHosts) {
    SCOPED_TRACE(host.name);
    PtyCall call = RunOnPtyHost(Door32(host, BinDir() / "gotmail"), 5, {});
    EXPECT_EQ(call.ended.code, 0);
    // Byte for byte what a socket caller gets: no sysop's screen, no alternate screen,
    // no UTF-8 box characters, no status rows, no reports.
    EXPECT_EQ(call.ended.out, show);
    EXPECT_EQ(call.onSocket, "");
    NodeIsGone();
  }
}

TEST_F(PtyHostE2ETest, AHangUpOnThePtyEndsTheDoor) {
  for (const HostKind& host : kPtyHosts) {
    SCOPED_TRACE(host.name);
    PtyCall call = RunOnPtyHost(Door32(host, BinDir() / "gotmail"), 5, {{"\x1b[12;36H", "", true}});
    EXPECT_EQ(call.ended.code, 0);
    // The show would go on for seconds; the door notices the hang-up at its next poll.
    EXPECT_GE(call.endAfterHangUp, 0);
    EXPECT_LT(call.endAfterHangUp, 1.0);
    EXPECT_EQ(call.onSocket, "");
    NodeIsGone();
  }
}

// Alt-J (the sysop's shell) and the up arrow (a minute more) typed by the caller, on a
// door that leaves the hotkeys on: neither is a sysop's key.
TEST_F(PtyHostE2ETest, NoKeyFromTheCallersSideIsASysopsHotkey) {
  const std::vector<Step> keys = {{"hotkey door ready", "\x1bj\x1b[Aq"}};
  const std::string done = "hotkey door done, 45 minutes left";
  for (const HostKind& host : kPtyHosts) {
    SCOPED_TRACE(host.name);
    Launch l = Door32(host, ZURO_HOTKEY_DOOR);
    ShellLeavesAMark(l);
    PtyCall call = RunOnPtyHost(l, 5, keys);
    EXPECT_EQ(call.ended.code, 0);
    EXPECT_NE(call.ended.out.find(done), std::string::npos) << call.ended.out;
    EXPECT_EQ(call.ended.out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_FALSE(ShellRan());
    EXPECT_EQ(call.onSocket, "");
    NodeIsGone();
  }
  // The sysop who runs the door at this terminal asks for the local console: there the
  // same keys are the sysop's, and the shell runs.
  {
    Launch l = Door32(kPtyHosts[0], ZURO_HOTKEY_DOOR);
    l.argv.insert(l.argv.begin() + 1, {"--line", "local"});
    ShellLeavesAMark(l);
    // The shell takes the terminal, so the rest is typed once it has been and gone.
    PtyCall call = RunOnPtyHost(
        l, 5, {{"hotkey door ready", "\x1bj"}, {"the shell ran", ""}, {"\x1b[?1049h", "q"}});
    EXPECT_EQ(call.ended.code, 0);
    EXPECT_NE(call.ended.out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(ShellRan()) << call.ended.out;
    fs::remove(scratch / "shell-ran");
  }
  // The same door started by a host without door32, its line set by hand to the pty.
  auto node = MakeNode({(scratch / "node").string(), "--remote", "38400", "--minutes", "45",
                        "--door-program", ZURO_HOTKEY_DOOR});
  for (const char* port : {"stdio", "fd:0", "fd:1,telnet"}) {
    SCOPED_TRACE(port);
    Launch l;
    l.argv = {(fs::path(node.at("DOOR_DIR")) / fs::path(ZURO_HOTKEY_DOOR).filename()).string()};
    l.dir = node.at("START_DIR");
    l.env = {{"ZURO_DRIVES", node.at("ZURO_DRIVES")}, {"RA", node.at("RA")}, {"ZURO_COM1", port}};
    ShellLeavesAMark(l);
    PtyCall call = RunOnPtyHost(l, 5, keys);
    EXPECT_EQ(call.ended.code, 0);
    EXPECT_NE(call.ended.out.find(done), std::string::npos) << call.ended.out;
    EXPECT_EQ(call.ended.out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_FALSE(ShellRan());
  }
}

}  // namespace
}  // namespace zuro::e2e
