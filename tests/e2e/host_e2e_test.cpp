// The doors as the hosts of today start them: headless, with standard output on no
// terminal, on a pty, on a socket with a UTF-8 caller. What is checked is what the sysop
// reads on standard error and on the terminal, and what the caller receives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fossil_utf8.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/loopback.h"

namespace zuro::e2e {
namespace {

// Every node gets these same eight CRLF lines as its ROZA.CFG, so the tests that look for an exact
// cursor position all run the door on one configuration.
const std::string kCfg = "20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n12\r\n";

// The settings are the NAME=value lines make_node printed. Both accessors look them up with at(),
// so a setting that was not printed throws and ends the test there instead of yielding an empty
// path.
struct HostNode {
  fs::path root;
  std::map<std::string, std::string> settings;
  // Serves for any file in the door's directory, not just the program: one start-up case passes
  // ROZA.CFG to remove it.
  fs::path door(const std::string& program) const {
    return fs::path(settings.at("DOOR_DIR")) / program;
  }
  fs::path startDir() const { return settings.at("START_DIR"); }
};

class HostE2ETest : public ScratchTest {
 protected:
  // The name must be new within a test: copy_file does not overwrite, so a second node of the same
  // name would throw at ROZA.ANS. The door files go in a sibling directory, such as n0-files
  // beside n0.
  HostNode Node(const std::string& name, const std::vector<std::string>& extra = {}) {
    HostNode node;
    node.root = scratch / name;
    fs::path files = scratch / (name + "-files");
    // Must come before WriteAll, which does not report a file it could not open.
    fs::create_directories(files);
    WriteAll(files / "ROZA.CFG", kCfg);
    fs::copy_file(SourceDir() / "door" / "ROZA.ANS", files / "ROZA.ANS");
    std::vector<std::string> args = {node.root.string(), "--door-files", files.string(),
                                     "--door-program", (BinDir() / "gotmail").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    node.settings = MakeNode(args);
    return node;
  }
  // Starts the copy of the program in the node's own DOOR_DIR, not the one in BinDir(). The
  // environment holds just the drive map and RA; tests add to the returned Launch or spoil it
  // before running it.
  Launch Door(const HostNode& node, const std::string& program = "gotmail") {
    Launch l;
    l.argv = {node.door(program).string()};
    l.dir = node.startDir();
    l.env = {{"ZURO_DRIVES", node.settings.at("ZURO_DRIVES")}, {"RA", node.settings.at("RA")}};
    return l;
  }
};

// A TCP connect to a port that is bound without a listener fails at once with ECONNREFUSED, which
// gives the "Connection refused" text the case below expects.
std::string RefusedTcpPort() {
  // Kept bound and never listening for the rest of the run: nobody else takes the port.
  return std::to_string(test::BindLoopback(false).port);
}

// Each case spoils one thing in a fresh node. The door exits with 0 even then, so the proof lies
// in standard error, an empty standard output and an untouched session record.
TEST_F(HostE2ETest, HeadlessStartUpErrorsReachStandardErrorWithTheirCause) {
  const std::string refused = RefusedTcpPort();
  struct Case {
    const char* name;
    std::vector<std::string> nodeOptions;
    // Runs after the node and its Launch are made and before the door starts, so it may change
    // files on disk as well as the environment.
    std::function<void(const HostNode&, Launch&)> setUp;
    std::string message;  // the console's line, as UTF-8
    std::string cause;    // the line after it
  };
  // Order matters for the malformed drive map: its message names the directory n1, because it is
  // the second entry and the loop counts nodes from n0.
  const Case cases[] = {
      {"no ROZA.CFG",
       {},
       [](const HostNode& n, Launch&) { fs::remove(n.door("ROZA.CFG")); },
       "\nError! ROZA.CFG not found!\n",
       "gotmail: ROZA.CFG not found in C:\\DOOR\\ (native "},
      // Started in the host's directory, the door still finds CONFIG.RA there; the host's
      // own paths then lead nowhere.
      {"a malformed drive map",
       {},
       [](const HostNode& n, Launch& l) { l.env["ZURO_DRIVES"] = "C:" + n.root.string(); },
       "gotmail: ZURO_DRIVES: entry \"C:" + (scratch / "n1").string() +
           "\" is not LETTER=DIRECTORY\n",
       "\u25a0 Error opening EXITINFO.BBS! (READ)\ngotmail: the caller's record EXITINFO.BBS could "
       "not be read: "
       "C:\\EXITINFO.BBS (drive C: is not mapped)"},
      // On a multi-line host the door starts in the node's directory, without CONFIG.RA.
      {"a wrong drive letter",
       {"--multi-line"},
       [](const HostNode&, Launch& l) { l.env["RA"] = "D:\\"; },
       " \u25a0 No BBS system detected, halting !\n",
       "CONFIG.RA not found in D:\\ (drive D: is not mapped)"},
      {"RA on the wrong directory",
       {"--multi-line"},
       [](const HostNode&, Launch& l) { l.env["RA"] = "C:\\NOWHERE"; },
       " \u25a0 No BBS system detected, halting !\n",
       "CONFIG.RA not found in C:\\NOWHERE\\ (native "},
      {"no session record",
       {},
       [](const HostNode& n, Launch&) { fs::remove(n.startDir() / "EXITINFO.BBS"); },
       "\u25a0 Error opening EXITINFO.BBS! (READ)\n",
       "EXITINFO.BBS could not be read: "},
      {"the caller's port not set",
       {"--remote", "38400", "--com", "2"},
       [](const HostNode&, Launch&) {},
       "Unable to initialize fossil driver!!\n",
       "gotmail: ZURO_COM2 is not set\n"},
      {"the host's port refuses",
       {"--remote", "38400", "--com", "2"},
       [&](const HostNode&, Launch& l) { l.env["ZURO_COM2"] = "tcp:127.0.0.1:" + refused; },
       "Unable to initialize fossil driver!!\n",
       "gotmail: ZURO_COM2=tcp:127.0.0.1:" + refused + ": Connection refused\n"},
      {"a mistyped port",
       {"--remote", "38400", "--com", "2"},
       [](const HostNode&, Launch& l) { l.env["ZURO_COM2"] = "fd:5,telnett"; },
       "Unable to initialize fossil driver!!\n",
       "gotmail: ZURO_COM2=fd:5,telnett: option \"telnett\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostNode node = Node("n" + std::to_string(n++), c.nodeOptions);
    Launch l = Door(node);
    c.setUp(node, l);
    // Read after setUp, which may have removed the file. ReadAll gives an empty string for a
    // missing file, so in that case the last comparison expects it still missing or empty.
    std::string record = ReadAll(node.startDir() / "EXITINFO.BBS");
    Ended e = RunHeadless(l);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.out, "");
    size_t at = e.err.find(c.message);
    // Has to stop the test: with npos, the offset in the next search would wrap round to a place
    // near the start of the text.
    ASSERT_NE(at, std::string::npos) << e.err;
    // Searching from the end of the message checks the order too: a cause printed before it does
    // not count.
    EXPECT_NE(e.err.find(c.cause, at + c.message.size()), std::string::npos) << e.err;
    EXPECT_EQ(ReadAll(node.startDir() / "EXITINFO.BBS"), record);
  }
}

TEST_F(HostE2ETest, AMalformedDriveEntryIsReportedEvenWhenTheDoorRuns) {
  HostNode node = Node("warn");
  Launch l = Door(node);
  // Appended after a semicolon, so the entries from make_node stay in force and the door can run.
  // The new entry is malformed because it has a colon where the equals sign belongs.
  l.env["ZURO_DRIVES"] += ";D:/mnt/files";
  Ended e = RunHeadless(l);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.err, "gotmail: ZURO_DRIVES: entry \"D:/mnt/files\" is not LETTER=DIRECTORY\n");
}

// The node is made without --remote, so the login is local and the stdio setting on COM1 must not
// turn the terminal into a caller's line.
TEST_F(HostE2ETest, StdioLeftInTheEnvironmentKeepsTheSysopScreenOfALocalLogin) {
  HostNode node = Node("stdio-local");
  Launch l = Door(node);
  l.env["ZURO_COM1"] = "stdio";
  Ended e = RunOnPty(l);
  EXPECT_EQ(e.code, 0);
  // The door took the terminal as the sysop's (alternate screen) and drew the verdict.
  EXPECT_NE(e.out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(e.out.find("mail"), std::string::npos);
}

TEST_F(HostE2ETest, StdioRemoteCallOnAPtyGetsTheShowAndNoSysopScreen) {
  HostNode node = Node("stdio-remote", {"--remote", "38400", "--com", "2"});
  Launch l = Door(node);
  l.env["ZURO_COM2"] = "stdio";
  Ended e = RunOnPty(l);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.out.find("\x1b[?1049h"), std::string::npos);
  // The whole file must appear as one unbroken run, so a newline altered by the pty or a single
  // translated character fails this.
  EXPECT_NE(e.out.find(ReadAll(SourceDir() / "door" / "ROZA.ANS")), std::string::npos);
  EXPECT_NE(e.out.find("\x1B[14;36Hfound some mail to ya!"), std::string::npos);
}

// Goes through unsigned char so that bytes from 0x80 up are not taken as negative. Three bytes are
// room enough: the line character 0xC4 of code page 437 is U+2500, in UTF-8 E2 94 80.
std::string AsUtf8(const std::string& pc) {
  std::string out;
  for (unsigned char c : pc) {
    uint8_t bytes[3];
    out.append(reinterpret_cast<const char*>(bytes), Utf8Encode(c, bytes));
  }
  return out;
}

// A remote call on a socket pair whose door end is descriptor 5.
Ended OnSocket(Launch l, const std::string& setting, std::string& received) {
  int pair[2];
  // Close-on-exec keeps both original ends out of the door; only the copy on descriptor 5, whose
  // flag detail::Child clears, survives the exec.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  l.handOver = pair[1];
  l.handOverAs = 5;
  l.env["ZURO_COM2"] = setting;
  // Nothing is read from the socket until the door has ended, so all it sends has to fit in the
  // socket's buffer.
  Ended e = RunHeadless(l);
  close(pair[1]);
  char buf[4096];
  // What the door sent stays readable after its end is closed. MSG_DONTWAIT ends the loop even if
  // some other process still held that end open.
  for (ssize_t n; (n = recv(pair[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    received.append(buf, static_cast<size_t>(n));
  close(pair[0]);
  return e;
}

TEST_F(HostE2ETest, Utf8CallerReceivesTheBoxDrawingOfTheScreenAsUtf8) {
  HostNode node = Node("utf8", {"--remote", "38400", "--com", "2"});
  std::string received;
  Ended e = OnSocket(Door(node), "fd:5,utf8", received);
  EXPECT_EQ(e.code, 0) << e.err;
  const std::string screen = ReadAll(SourceDir() / "door" / "ROZA.ANS");
  ASSERT_NE(screen.find('\xc4'), std::string::npos);  // the screen has box drawing to turn
  EXPECT_NE(received.find(AsUtf8(screen)), std::string::npos);
  EXPECT_NE(received.find("\x1B[14;36Hfound some mail to ya!"), std::string::npos);
  // The untranslated screen must not arrive as well. This relies on the check for 0xC4 above: a
  // screen of plain ASCII would be the same in both forms.
  EXPECT_EQ(received.find(screen), std::string::npos);
}

TEST_F(HostE2ETest, AvatarCallerIsRefusedAUtf8Line) {
  HostNode node = Node("avt", {"--remote", "38400", "--com", "2", "--emulation", "avatar"});
  std::string received;
  Ended e = OnSocket(Door(node), "fd:5,utf8", received);
  EXPECT_EQ(e.code, 0);
  // The refusal comes before any output: not one byte reaches the caller, while the sysop gets the
  // message and its cause on standard error.
  EXPECT_EQ(received, "");
  EXPECT_NE(e.err.find("AVATAR caller on a UTF-8 line (,utf8): refused\n"), std::string::npos)
      << e.err;
  EXPECT_NE(
      e.err.find("gotmail: COM2 is set for UTF-8 (,utf8), but the caller's terminal is AVATAR"),
      std::string::npos);
  // The same refusal must also be in the host's log, where it outlasts the console.
  EXPECT_NE(ReadAll(node.root / "RA.LOG").find("AVATAR caller on a UTF-8 line (,utf8): refused"),
            std::string::npos);
}

}  // namespace
}  // namespace zuro::e2e
