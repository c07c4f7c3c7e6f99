// The programs a sysop runs by hand and the host runs for a DOOR32.SYS call: --help and
// --version, screen_view waiting for a door, make_node's door directory, the install
// step, and door32 on a socket pair.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace zuro::e2e {
namespace {

// Runs the built programs as child processes and judges them by exit code, output and the files
// they leave. The fixture's helpers lay out a node directory under the test's scratch directory
// and record a tree's contents for comparison. Most tests fill a Launch and pass it to
// RunHeadless; the screen viewer instead gets a pseudo-terminal, because it has to be watched and
// sent a key while it runs. The drop-file tests build a file with Door32Sys and call through
// RunDoor32, so the descriptor number in the file and the one handed over must agree unless the
// case is about a mismatch.
class ToolsE2ETest : public ScratchTest {
 protected:
  // A node with gotmail and nomail and their files, as make_node lays it out.
  std::map<std::string, std::string> Node(const std::string& name,
                                          const std::vector<std::string>& extra = {}) {
    // The name becomes a directory under scratch, so one test can lay out several nodes side by
    // side.
    std::vector<std::string> args = {(scratch / name).string(), "--door-program",
                                     (BinDir() / "gotmail").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto settings = MakeNode(args);
    // make_node is given one door program only, so the second door is copied in beside it
    // afterwards.
    fs::copy_file(BinDir() / "nomail", fs::path(settings.at("DOOR_DIR")) / "nomail");
    return settings;
  }
  // Every file of the tree with its bytes.
  std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Keyed by path, so comparing two snapshots shows added, removed and changed files alike.
    // Directories themselves are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file()) files[entry.path().string()] = ReadAll(entry.path());
    return files;
  }
};

TEST_F(ToolsE2ETest, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  auto settings = Node("help");
  const fs::path root = scratch / "help";
  // Taken after the node is laid out, so that only what the runs below do can make a difference.
  const auto before = Snapshot(root);
  struct Case {
    std::string program;
    std::string help;  // the usage begins with this line
  } cases[] = {
      {(fs::path(settings.at("DOOR_DIR")) / "gotmail").string(),
       "gotmail 1.00 - new mail announcer (found mail)"},
      {(fs::path(settings.at("DOOR_DIR")) / "nomail").string(),
       "nomail 1.00 - new mail announcer (no mail)"},
      {(BinDir() / "screen_view").string(), "Usage: screen_view FILE"},
      {(BinDir() / "make_node").string(), "Usage: make_node DIR [options]"},
      {(BinDir() / "door32").string(),
       "Usage: door32 [--utf8] [--line stdio|handle|local] DROPFILE PROGRAM"},
  };
  for (const Case& c : cases) {
    for (const char* ask : {"--help", "--version"}) {
      SCOPED_TRACE(c.program + " " + ask);
      Launch l;
      // A host may put arguments of its own around it; the answer is the same.
      l.argv = {c.program, "1", ask, (root / "new").string()};
      l.dir = settings.at("START_DIR");
      // The door gets a real node's settings, so one that started in earnest would have a log and
      // records to write to, and the final snapshot would show it.
      l.env = {{"ZURO_DRIVES", settings.at("ZURO_DRIVES")},
               {"RA", settings.at("RA")},
               {"ZURO_COM1", "stdio"}};
      Ended e = RunHeadless(l);
      EXPECT_EQ(e.code, 0);
      EXPECT_EQ(e.err, "");
      // rfind with position 0 can match only at the very start, which makes it a prefix test.
      if (std::string(ask) == "--help")
        EXPECT_EQ(e.out.rfind(c.help, 0), 0u) << e.out;
      else
        EXPECT_NE(e.out.find(", built on ZURO v3.00\n"), std::string::npos) << e.out;
      // Help must have at least two line ends and version at most one; as the check above wants a
      // line end in the version text, that is exactly one line.
      EXPECT_EQ(std::count(e.out.begin(), e.out.end(), '\n') > 1, std::string(ask) == "--help")
          << e.out;
    }
  }
  EXPECT_EQ(Snapshot(root), before);  // no log line, no record, no node made
}

TEST_F(ToolsE2ETest, TheDoorIgnoresArgumentsAHostPasses) {
  auto settings = Node("args");
  Launch l;
  l.argv = {(fs::path(settings.at("DOOR_DIR")) / "gotmail").string(), "1", "/some/DOOR32.SYS",
            "-x"};
  l.dir = settings.at("START_DIR");
  l.env = {{"ZURO_DRIVES", settings.at("ZURO_DRIVES")}, {"RA", settings.at("RA")}};
  Ended e = RunHeadless(l);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.err, "");
  // Exit code 0 would also fit a door that gave up quietly; the log line in the node's own
  // directory proves that it started.
  EXPECT_NE(ReadAll(scratch / "args" / "RA.LOG").find("gotmail 1.00 - new mail announcer"),
            std::string::npos);
}

TEST_F(ToolsE2ETest, MakeNodePutsTheDoorsFilesBesideTheProgram) {
  const std::string sample = ReadAll(SourceDir() / "door" / "ROZA.CFG");
  const std::string screen = ReadAll(SourceDir() / "door" / "ROZA.ANS");
  // The built programs have the door's files beside them.
  auto built = Node("built");
  EXPECT_EQ(ReadAll(fs::path(built.at("DOOR_DIR")) / "ROZA.CFG"), sample);
  EXPECT_EQ(ReadAll(fs::path(built.at("DOOR_DIR")) / "ROZA.ANS"), screen);
  // A program on its own gets the sample configuration.
  fs::create_directories(scratch / "alone");
  // Only the program is copied, without the files that lie beside it in the build directory, so
  // make_node has to find the configuration elsewhere.
  fs::copy_file(BinDir() / "gotmail", scratch / "alone" / "gotmail");
  auto alone = MakeNode(
      {(scratch / "lone").string(), "--door-program", (scratch / "alone" / "gotmail").string()});
  EXPECT_EQ(ReadAll(fs::path(alone.at("DOOR_DIR")) / "ROZA.CFG"), sample);
  // The screen has no such fallback: it is copied only when it lies beside the program.
  EXPECT_FALSE(fs::exists(fs::path(alone.at("DOOR_DIR")) / "ROZA.ANS"));
  // Here no program is named at all; the option alone must bring the sample configuration.
  auto samples = MakeNode({(scratch / "samples").string(), "--sample-door-files"});
  EXPECT_EQ(ReadAll(fs::path(samples.at("DOOR_DIR")) / "ROZA.CFG"), sample);
}

TEST_F(ToolsE2ETest, InstallPutsEverythingInOneDirectory) {
  Launch l;
  l.argv = {"/usr/bin/cmake", "--install", BinDir().string(), "--prefix",
            (scratch / "doors").string()};
  // The skip leaves the test at once. It looks at this one absolute path, so a cmake installed
  // elsewhere also skips.
  if (!fs::exists(l.argv[0])) GTEST_SKIP() << "no cmake";
  Ended e = RunHeadless(l);
  ASSERT_EQ(e.code, 0) << e.out << e.err;
  for (const char* name : {"gotmail", "nomail", "door32", "make_node", "screen_view"}) {
    fs::path p = scratch / "doors" / name;
    EXPECT_TRUE(fs::exists(p)) << name;
    // An install rule can copy a program without its execute permission, so existence alone is not
    // enough.
    EXPECT_EQ(access(p.c_str(), X_OK), 0) << name;
  }
  EXPECT_EQ(ReadAll(scratch / "doors" / "ROZA.CFG"), ReadAll(SourceDir() / "door" / "ROZA.CFG"));
  EXPECT_EQ(ReadAll(scratch / "doors" / "ROZA.ANS"), ReadAll(SourceDir() / "door" / "ROZA.ANS"));
  // The doors' --help sends the sysop to the README: it lies beside them.
  EXPECT_EQ(ReadAll(scratch / "doors" / "README.md"), ReadAll(SourceDir() / "README.md"));

  // Stripped on request: smaller, and still the same door.
  l.argv = {
      "/usr/bin/cmake", "--install", BinDir().string(), "--prefix", (scratch / "stripped").string(),
      "--strip"};
  // A second prefix keeps the unstripped programs in place for the size comparison below.
  e = RunHeadless(l);
  ASSERT_EQ(e.code, 0) << e.out << e.err;
  for (const char* name : {"gotmail", "door32"}) {
    SCOPED_TRACE(name);
    EXPECT_LT(fs::file_size(scratch / "stripped" / name), fs::file_size(scratch / "doors" / name));
    Launch version;
    // Starting the stripped program shows that it still loads and runs, which its size cannot
    // tell.
    version.argv = {(scratch / "stripped" / name).string(), "--version"};
    Ended v = RunHeadless(version);
    EXPECT_EQ(v.code, 0);
    EXPECT_NE(v.out.find("built on"), std::string::npos) << v.out;
  }
}

TEST_F(ToolsE2ETest, ScreenViewWaitsForTheDoorsScreenFile) {
  const fs::path file = scratch / "node1.scr";
  int master = -1;
  // Rows come first: 25 rows by 80 columns, the last two fields being pixel sizes.
  winsize size{25, 80, 0, 0};
  // The child gets the terminal as its standard streams, and the parent keeps the master end,
  // which serves as both screen and keyboard.
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string exe = (BinDir() / "screen_view").string();
    execl(exe.c_str(), exe.c_str(), file.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit keeps the child from running the test program's own exit
    // handlers, and 127 then fails the status check at the end.
    _exit(127);
  }
  std::string seen;
  // The output piles up in seen across calls, so text that arrived during an earlier wait is found
  // at once. The 100 ms polls let the loop look at its deadline even when the viewer is silent.
  auto readUntil = [&](const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      // On Linux, reading the master fails once the child's side is closed; the text may still
      // have come before that, so the final search decides.
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  };
  EXPECT_TRUE(readUntil("waiting for " + file.string())) << seen;
  std::string cells;
  // The greeting has 19 characters, and 19 + 1981 = 2000 = 80 x 25 cells. Each takes two bytes,
  // the character and then 7, so the file is 4000 bytes long.
  for (char c : std::string("HELLO FROM THE DOOR") + std::string(1981, ' ')) {
    cells += c;
    cells += '\x07';
  }
  WriteAll(file, cells);
  EXPECT_TRUE(readUntil("HELLO FROM THE DOOR")) << seen;
  ASSERT_EQ(write(master, "q", 1), 1);
  int status = 0;
  // Wait before closing the master: closing it first would hang up the terminal, and the viewer
  // could die by a signal instead of exiting with 0.
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The sysop watching a node sees the door's screen while it runs and, once it has ended,
// a bottom row that says so, not a cleared screen that looks like a door doing nothing.
TEST_F(ToolsE2ETest, ScreenViewSaysWhenTheDoorHasEnded) {
  const fs::path file = scratch / "node1.scr";
  auto node = Node("node", {"--local"});
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string exe = (BinDir() / "screen_view").string();
    execl(exe.c_str(), exe.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  auto readUntil = [&](const std::string& text, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  };
  const std::string ended = "the door has ended";
  EXPECT_TRUE(readUntil("waiting for " + file.string(), 30)) << seen;
  Launch door;
  door.argv = {(fs::path(node.at("DOOR_DIR")) / "gotmail").string()};
  door.dir = node.at("START_DIR");
  // ZURO_SCREEN names the very file the viewer is already waiting for; that is the only link
  // between the two programs.
  door.env = {{"ZURO_DRIVES", node.at("ZURO_DRIVES")},
              {"RA", node.at("RA")},
              {"ZURO_SCREEN", file.string()}};
  // RunHeadless holds this thread until the door has ended, so another one must keep reading the
  // viewer's output. Otherwise the terminal's buffer could fill and stall the viewer while the
  // door is on screen. Only the reader touches seen until the join, so no lock is needed.
  std::thread reader([&] { readUntil("found some mail to ya!", 30); });
  Ended e = RunHeadless(door);
  reader.join();
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_TRUE(readUntil(ended, 30)) << seen;
  // Not while the door ran: only after its verdict had been on the screen.
  size_t verdict = seen.find("found some mail to ya!");
  // A missing verdict would make the comparison of positions below meaningless, so the test stops
  // here.
  ASSERT_NE(verdict, std::string::npos);
  // If the ending text were missing, find would give npos, which is larger than any position; the
  // readUntil check above is what rules that out.
  EXPECT_GT(seen.find(ended), verdict);
  ASSERT_EQ(write(master, "q", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A DOOR32.SYS call on a socket pair: the door's end is descriptor `handle`.
struct Door32Call {
  Ended ended;
  std::string received;
};

// Plays the host: makes the pair, hands one end to the launcher under the wanted number and
// collects what the caller would have received. Nothing reads the caller's end until the launcher
// has ended, so the door's output has to fit in the socket's buffer.
Door32Call RunDoor32(const fs::path& dropFile, const fs::path& program, int handle,
                     const std::vector<std::string>& options = {}) {
  int pair[2] = {-1, -1};
  // Close-on-exec keeps the caller's end out of the launched programs; the door's end is passed on
  // expressly through handOver.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Launch l;
  l.argv = {(BinDir() / "door32").string()};
  l.argv.insert(l.argv.end(), options.begin(), options.end());
  l.argv.push_back(dropFile.string());
  l.argv.push_back(program.string());
  l.handOver = pair[1];
  l.handOverAs = handle;
  // Temporary files go beside the drop file, so a test can find leftovers by listing that one
  // directory.
  l.env = {{"TMPDIR", dropFile.parent_path().string()}};
  Door32Call call;
  call.ended = RunHeadless(l);
  close(pair[1]);
  char buf[4096];
  // Bytes already sent stay readable after the other end is closed. MSG_DONTWAIT ends the loop on
  // an empty socket even if some process still holds the door's end.
  for (ssize_t n; (n = recv(pair[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    call.received.append(buf, static_cast<size_t>(n));
  close(pair[0]);
  return call;
}

std::string Door32Sys(const std::string& comm, int handle, const std::string& emulation,
                      const std::string& end) {
  std::string lines[] = {comm,     std::to_string(handle),
                         "38400",  "Test BBS 1.0",
                         "17",     "John Smith",
                         "Johnny", "100",
                         "45",     emulation,
                         "2"};
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

TEST_F(ToolsE2ETest, Door32RunsTheDoorForATelnetCallAndCleansUp) {
  const fs::path calls = scratch / "calls";
  fs::create_directories(calls);
  // The first two cases expect the cursor move to row 14, column 36 directly followed by the
  // verdict. The third looks for the line-drawing character U+2500 in UTF-8, which takes three
  // bytes there.
  struct Case {
    const char* name;
    std::string comm;
    std::string end;
    std::vector<std::string> options;
    std::string expected;  // in what the caller receives
  } cases[] = {
      {"raw telnet, CR LF", "2", "\r\n", {}, "\x1B[14;36Hfound some mail to ya!"},
      {"a socket without telnet, LF", "1", "\n", {}, "\x1B[14;36Hfound some mail to ya!"},
      {"a UTF-8 caller", "2", "\r\n", {"--utf8"}, "\u2500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(calls / "DOOR32.SYS", Door32Sys(c.comm, 7, "1", c.end));
    Door32Call call = RunDoor32(calls / "DOOR32.SYS", BinDir() / "gotmail", 7, c.options);
    EXPECT_EQ(call.ended.code, 0) << call.ended.err;
    EXPECT_EQ(call.ended.err, "");
    EXPECT_NE(call.received.find(c.expected), std::string::npos);
    // The node it made for the call is gone; only the drop file is left.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(calls)) left.push_back(entry.path());
    // Comparing the whole list, not just its length, makes a failure name what was left behind.
    EXPECT_EQ(left, std::vector<fs::path>{calls / "DOOR32.SYS"});
  }
}

TEST_F(ToolsE2ETest, Door32EndsWithTheDoorsExitCode) {
  // A door's ROZA.CFG with a bad number: fault 106 is the door's exit code and the launcher's.
  fs::create_directories(scratch / "bin");
  // The program gets a directory of its own, so the broken configuration is not written beside the
  // built programs that other tests use.
  fs::copy_file(BinDir() / "nomail", scratch / "bin" / "nomail");
  WriteAll(scratch / "bin" / "ROZA.CFG", "20\r\n12\r\nx\r\n");
  const fs::path calls = scratch / "calls";
  fs::create_directories(calls);
  WriteAll(calls / "DOOR32.SYS", Door32Sys("2", 5, "1", "\r\n"));
  Ended e = RunDoor32(calls / "DOOR32.SYS", scratch / "bin" / "nomail", 5).ended;
  EXPECT_EQ(e.code, 106);
  // Cleaning up must also happen when the door fails: the one entry left is the drop file.
  EXPECT_EQ(std::distance(fs::directory_iterator(calls), fs::directory_iterator()), 1);
}

TEST_F(ToolsE2ETest, Door32RefusesABadDropFileAndRunsNothing) {
  const fs::path calls = scratch / "calls";
  fs::create_directories(calls);
  // A program that would leave a mark if it ever ran.
  WriteAll(scratch / "mark.sh", "#!/bin/sh\ntouch " + (scratch / "ran").string() + "\n");
  // Without the execute permission the script could not run at all, and the missing mark would
  // prove nothing.
  fs::permissions(scratch / "mark.sh", fs::perms::owner_all);
  std::string good = Door32Sys("2", 7, "1", "\r\n");
  struct Case {
    const char* name;
    std::string file;  // empty: no file at all
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {"no file", "", {}, "DOOR32.SYS: No such file or directory"},
      {"short",
       good.substr(0, good.find("John")),
       {},
       "only 5 of its 11 lines; line 6 (real name) is missing"},
      {"a handle that is no number",
       Door32Sys("2", 7, "1", "\r\n").replace(3, 1, "x"),
       {},
       "line 2 (comm or socket handle): \"x\" is not a descriptor number"},
      {"a handle the door does not have",
       Door32Sys("2", 63, "1", "\r\n"),
       {},
       "line 2 (comm or socket handle): descriptor 63 is not open"},
      {"an emulation out of range", Door32Sys("2", 7, "9", "\r\n"), {}, "line 10 (emulation)"},
      {"UTF-8 for an AVATAR caller",
       Door32Sys("2", 7, "2", "\r\n"),
       {"--utf8"},
       "--utf8 cannot serve an AVATAR caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file, so a case with an empty text really runs without one.
    fs::remove(calls / "DOOR32.SYS");
    if (!c.file.empty()) WriteAll(calls / "DOOR32.SYS", c.file);
    Ended e = RunDoor32(calls / "DOOR32.SYS", scratch / "mark.sh", 7, c.options).ended;
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.err.rfind("door32: ", 0), 0u) << e.err;
    EXPECT_NE(e.err.find(c.error), std::string::npos) << e.err;
    EXPECT_FALSE(fs::exists(scratch / "ran"));
    // A refusal must not leave a half-made node either: nothing but the drop file, if the case had
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(calls), fs::directory_iterator()),
              c.file.empty() ? 0 : 1);
  }
}

}  // namespace
}  // namespace zuro::e2e
