// DOOR32.SYS as hosts write it, and the node and line setting the launcher makes of it.
#include "tools/lib/door32_sys.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zuro {
namespace {

// Every line gets the line end, the last one too, so a test that wants an unfinished last line has
// to cut it off afterwards.
std::string Drop(std::vector<std::string> lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

const std::vector<std::string> kTelnet = {
    "2", "7", "115200", "Some BBS 1.2", "42", "John Smith", "Johnny", "100", "45", "1", "3"};

TEST(Door32Sys, TheElevenLinesOfATelnetCall) {
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    std::string error;
    // The twelfth line must be ignored, not refused. It ends in CR LF in both rounds, so the LF
    // round also reads a file with mixed line ends.
    auto info = ParseDoor32Sys(Drop(kTelnet, end) + "extra line a host added\r\n", error);
    ASSERT_TRUE(info.has_value()) << error;
    EXPECT_EQ(info->comm, Door32Comm::Telnet);
    EXPECT_EQ(info->handle, 7);
    EXPECT_EQ(info->baud, 115200u);
    EXPECT_EQ(info->bbsName, "Some BBS 1.2");
    EXPECT_EQ(info->userRecord, 42u);
    EXPECT_EQ(info->realName, "John Smith");
    EXPECT_EQ(info->alias, "Johnny");
    EXPECT_EQ(info->security, 100);
    EXPECT_EQ(info->minutesLeft, 45);
    EXPECT_EQ(info->emulation, 1);
    EXPECT_EQ(info->node, 3);
  }
  // The last line without its line end is still a line.
  std::string error;
  std::string text = Drop(kTelnet);
  // Takes off the final CR LF, so the text ends in the node number's digit.
  text.resize(text.size() - 2);
  EXPECT_TRUE(ParseDoor32Sys(text, error).has_value()) << error;
}

TEST(Door32Sys, AShortOrWrongFileIsRefusedWithTheLineAndWhatIsWrong) {
  struct Case {
    size_t line;        // 1-based line replaced
    std::string value;  // with this
    std::string error;  // what the sysop reads
  };
  // Some entries give the whole message and others only its beginning, since the check compares
  // prefixes. Several values sit just outside a limit: 65536 is one more than 16 bits hold, and
  // node numbers 0 and 256 enclose the range 1 to 255. A handle of -2 is refused although -1 is
  // accepted as no descriptor. The alias literal is split after \x9b because the hex escape would
  // otherwise take the following 2 as another digit.
  const Case cases[] = {
      {1, "3", "line 1 (comm type): \"3\" is not 0 (local), 1 (serial) or 2 (telnet)"},
      {1, "", "line 1 (comm type)"},
      {2, "seven", "line 2 (comm or socket handle): \"seven\" is not a descriptor number"},
      {2, "-2", "line 2 (comm or socket handle): \"-2\" is not a descriptor number or -1"},
      {2, "99999999999", "line 2 (comm or socket handle)"},
      {3, "fast", "line 3 (baud rate)"},
      {4, "BBS\x01", "line 4 (BBS name and version): \"BBS\\x01\" holds control characters"},
      {5, "x", "line 5 (user record number)"},
      {6, "  ", "line 6 (real name): \"  \" is empty: the caller needs a name"},
      // A bad file must not clear the sysop's terminal when it is quoted.
      {7,
       "A\x1b[2J\x9b"
       "2J\x7f",
       "line 7 (alias): \"A\\x1B[2J\\x9B2J\\x7F\" holds control"},
      {8, "65536", "line 8 (security level)"},
      {9, "-5", "line 9 (minutes left)"},
      {10, "5",
       "line 10 (emulation): \"5\" is not 0 (ASCII), 1 (ANSI), 2 (AVATAR), 3 (RIP) or 4 (MaxGfx)"},
      {11, "0", "line 11 (node number): \"0\" is not a node number from 1 to 255"},
      {11, "256", "line 11 (node number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> lines = kTelnet;
    lines[c.line - 1] = c.value;
    std::string error;
    EXPECT_FALSE(ParseDoor32Sys(Drop(lines), error).has_value());
    // rfind with position 0 can match only at the start, so 0 means that the message begins with
    // the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // Covers an empty file, a single line and one line too few. The message has to give the number
  // of lines found, so ten lines are reported as "only 10 of its 11 lines".
  for (size_t count : {size_t{0}, size_t{1}, size_t{10}}) {
    std::vector<std::string> lines(kTelnet.begin(), kTelnet.begin() + static_cast<long>(count));
    std::string error;
    EXPECT_FALSE(ParseDoor32Sys(Drop(lines), error).has_value());
    EXPECT_EQ(error.rfind("only " + std::to_string(count) + " of its 11 lines", 0), 0u) << error;
  }
}

TEST(Door32Sys, TheNodeForTheCall) {
  std::string error;
  auto info = ParseDoor32Sys(Drop(kTelnet), error);
  ASSERT_TRUE(info);
  NodeOptions o = Door32NodeOptions(*info, Door32Line::Handle, "/tmp/door32-x");
  EXPECT_TRUE(o.multiLine);
  EXPECT_EQ(o.node, 3);
  EXPECT_FALSE(o.local);
  // The file's 115200 is capped at the largest 16-bit value. Plain truncation would give 115200 -
  // 65536 = 49664, a speed nobody set.
  EXPECT_EQ(o.baud, 65535);  // the records keep 16 bits
  EXPECT_EQ(o.comPort, 1);
  EXPECT_EQ(o.callerName, "John Smith");
  EXPECT_EQ(o.handle, "Johnny");
  EXPECT_EQ(o.security, 100);
  EXPECT_EQ(o.minutesLeft, 45);
  EXPECT_EQ(o.emulation, CallerEmulation::Ansi);

  // The node has no setting of its own for RIP (3) or MaxGfx (4), so both become ANSI.
  struct Emulation {
    uint8_t value;
    CallerEmulation expected;
  } emulations[] = {{0, CallerEmulation::Plain},
                    {1, CallerEmulation::Ansi},
                    {2, CallerEmulation::Avatar},
                    {3, CallerEmulation::Ansi},
                    {4, CallerEmulation::Ansi}};
  for (const Emulation& e : emulations) {
    info->emulation = e.value;
    EXPECT_EQ(Door32NodeOptions(*info, Door32Line::Handle, "/x").emulation, e.expected)
        << int(e.value);
  }
  info->baud = 0;  // a telnet host that writes no speed: still a remote call
  // A speed of 0 in the caller's record goes with a local call, so a remote call without a speed
  // needs a nonzero one in its place.
  EXPECT_EQ(Door32NodeOptions(*info, Door32Line::Handle, "/x").baud, 38400);
  // A remote call on stdio; a local call only where the line says so.
  EXPECT_FALSE(Door32NodeOptions(*info, Door32Line::Stdio, "/x").local);
  EXPECT_TRUE(Door32NodeOptions(*info, Door32Line::Local, "/x").local);
  info->realName = std::string(35, 'n');
  // A name of 35 characters goes through whole. The parser cuts longer ones to this length, as the
  // test of the caller's line shows with 50.
  EXPECT_EQ(Door32NodeOptions(*info, Door32Line::Handle, "/x").callerName.size(), 35u);
}

TEST(Door32Sys, TheCallersLine) {
  Door32Info info;
  info.handle = 9;
  // The chosen line decides the setting and the comm type only adds to it. A local line gives an
  // empty setting even with utf8 set. A handle gives fd:N, with ",telnet" added for a telnet host.
  // Stdio leaves ",telnet" out even when the host says telnet. Where utf8 applies, it comes last.
  struct Case {
    Door32Comm comm;
    Door32Line line;
    bool utf8;
    const char* setting;
  } cases[] = {
      {Door32Comm::Local, Door32Line::Local, false, ""},
      {Door32Comm::Telnet, Door32Line::Local, true, ""},
      {Door32Comm::Serial, Door32Line::Handle, false, "fd:9"},
      {Door32Comm::Local, Door32Line::Handle, false, "fd:9"},
      {Door32Comm::Telnet, Door32Line::Handle, false, "fd:9,telnet"},
      {Door32Comm::Telnet, Door32Line::Handle, true, "fd:9,telnet,utf8"},
      {Door32Comm::Telnet, Door32Line::Stdio, false, "stdio"},
      {Door32Comm::Local, Door32Line::Stdio, false, "stdio"},
      {Door32Comm::Serial, Door32Line::Stdio, true, "stdio,utf8"},
  };
  for (const Case& c : cases) {
    info.comm = c.comm;
    EXPECT_EQ(Door32PortSetting(info, c.line, c.utf8), c.setting);
  }
  // A name longer than the host's records hold is cut, not refused.
  std::vector<std::string> lines = kTelnet;
  lines[5] = std::string(50, 'a');
  std::string error;
  auto parsed = ParseDoor32Sys(Drop(lines), error);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->realName, std::string(35, 'a'));
}

// Hosts that run doors on a pty write a socket they keep, -1, or comm 0 for a remote
// caller: a terminal on the door's standard streams is the caller's line whatever they say.
TEST(Door32Sys, WhereTheCallerIs) {
  constexpr auto S = Door32Line::Stdio, H = Door32Line::Handle, L = Door32Line::Local;
  // The cases fix an order of precedence. A forced line wins over the terminal, a terminal wins
  // over what the file says, and without either, comm 0 means local and the other types use the
  // handle. A handle of -1 is refused just where the handle would be used: telnet with -1 on a
  // terminal gives stdio, but the same call with the handle forced gives nothing.
  struct Case {
    Door32Comm comm;
    int handle;
    std::optional<Door32Line> forced;
    bool terminal;
    std::optional<Door32Line> line;  // nothing: refused
  } cases[] = {
      {Door32Comm::Telnet, 7, std::nullopt, false, H},
      {Door32Comm::Serial, 7, std::nullopt, false, H},
      {Door32Comm::Local, 7, std::nullopt, false, L},
      {Door32Comm::Local, -1, std::nullopt, false, L},
      {Door32Comm::Telnet, -1, std::nullopt, false, std::nullopt},
      {Door32Comm::Telnet, 7, std::nullopt, true, S},
      {Door32Comm::Telnet, -1, std::nullopt, true, S},
      {Door32Comm::Local, 7, std::nullopt, true, S},
      {Door32Comm::Local, 0, std::nullopt, true, S},
      {Door32Comm::Telnet, 7, H, true, H},
      {Door32Comm::Telnet, -1, H, true, std::nullopt},
      {Door32Comm::Local, 7, L, true, L},
      {Door32Comm::Telnet, 7, L, false, L},
      {Door32Comm::Telnet, 7, S, false, S},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "comm " << int(c.comm) << " handle " << c.handle << " forced "
                 << (c.forced ? int(*c.forced) : -1) << " terminal " << c.terminal);
    Door32Info info;
    info.comm = c.comm;
    info.handle = c.handle;
    std::string error;
    EXPECT_EQ(ChooseDoor32Line(info, c.forced, c.terminal, error), c.line);
    // A refusal has to name the line of the file that caused it, even when the handle was forced
    // by an option.
    if (!c.line) {
      EXPECT_EQ(error.rfind("line 2 (comm or socket handle): \"-1\" names no line", 0), 0u)
          << error;
    }
  }
  EXPECT_EQ(ParseDoor32Line("stdio"), S);
  EXPECT_EQ(ParseDoor32Line("handle"), H);
  EXPECT_EQ(ParseDoor32Line("local"), L);
  // The names are matched with their case, so a capital letter makes an unknown word.
  EXPECT_EQ(ParseDoor32Line("Stdio"), std::nullopt);
  EXPECT_EQ(ParseDoor32Line(""), std::nullopt);
  // -1 is read as "no descriptor", not refused.
  std::vector<std::string> lines = kTelnet;
  lines[1] = "-1";
  std::string error;
  auto parsed = ParseDoor32Sys(Drop(lines), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->handle, -1);
}

// A folder fit for every user's private node folders: memory, root's, world-writable and
// sticky. Each rule broken on its own is refused.
TEST(Door32Sys, NodeFoldersGoInMemoryOnlyWhereEveryUserMayKeepPrivateOnes) {
  namespace fs = std::filesystem;
  struct statfs shm {};
  if (statfs("/dev/shm", &shm) != 0 || shm.f_type != 0x01021994 || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable tmpfs at /dev/shm";
  char pattern[] = "/dev/shm/zuro-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  fs::create_directories(base / "shared");
  fs::create_directories(base / "open");
  fs::create_directories(base / "private");
  // The mode is set by chmod after the folder exists, because the umask would take bits out of a
  // mode given at creation.
  ASSERT_EQ(chmod((base / "shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod((base / "open").c_str(), 0777), 0);  // not sticky
  ASSERT_EQ(chmod((base / "private").c_str(), 01700), 0);
  // The link leads to the one folder that can pass, so a refusal here comes from its being a link
  // and not from its target.
  fs::create_directory_symlink(base / "shared", base / "link");
  std::ofstream(base / "file") << "x";
  struct Case {
    fs::path dir;
    bool fit;
  } cases[] = {
      {base / "shared", geteuid() == 0},  // root's only when the test runs as root
      {base / "open", false},
      {base / "private", false},
      {base / "link", false},
      {base / "file", false},
      {base / "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    EXPECT_EQ(MemoryFolderTakesNodes(c.dir), c.fit);
  }
  // A sticky, world-writable folder of root's on a disk is no memory folder.
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  struct statfs disk {};
  // Only root can make a folder that meets the owner rule. For another user the refusal would
  // follow from the owner and show nothing about the disk.
  if (geteuid() == 0 && statfs(self.c_str(), &disk) == 0 && disk.f_type != 0x01021994) {
    const fs::path onDisk = self / ("door32-disk-test-" + std::to_string(getpid()));
    fs::create_directories(onDisk);
    ASSERT_EQ(chmod(onDisk.c_str(), 01777), 0);
    EXPECT_FALSE(MemoryFolderTakesNodes(onDisk));
    fs::remove_all(onDisk);
  }
  fs::remove_all(base);
}

TEST(Door32Sys, TheSysopsTmpdirWinsOverTheMemoryFolder) {
  const char* was = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string saved = was ? was : "";
  // Whether /dev/shm qualifies depends on the machine, so the expected folder is worked out with
  // the same check instead of being fixed.
  const std::filesystem::path fallback = MemoryFolderTakesNodes("/dev/shm") ? "/dev/shm" : "/tmp";
  setenv("TMPDIR", "/srv/bbs/tmp", 1);
  EXPECT_EQ(Door32TempDir(), "/srv/bbs/tmp");
  // An empty TMPDIR counts as unset and must not become an empty path.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(Door32TempDir(), fallback);
  unsetenv("TMPDIR");
  EXPECT_EQ(Door32TempDir(), fallback);
  // The pointer is only tested for null here, and the value comes from the copy. When the variable
  // was unset at the start, the unsetenv above has already restored that.
  if (was) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace zuro
