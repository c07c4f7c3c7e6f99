// DOOR32.SYS as hosts write it, and the node and line setting the launcher makes of it.
#include "tools/lib/door32_sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuro {
namespace {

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
  text.resize(text.size() - 2);
  EXPECT_TRUE(ParseDoor32Sys(text, error).has_value()) << error;
}

TEST(Door32Sys, AShortOrWrongFileIsRefusedWithTheLineAndWhatIsWrong) {
  struct Case {
    size_t line;        // 1-based line replaced
    std::string value;  // with this
    std::string error;  // what the sysop reads
  };
  const Case cases[] = {
      {1, "3", "line 1 (comm type): \"3\" is not 0 (local), 1 (serial) or 2 (telnet)"},
      {1, "", "line 1 (comm type)"},
      {2, "seven", "line 2 (comm or socket handle): \"seven\" is not a descriptor number"},
      {2, "-1", "line 2 (comm or socket handle): \"-1\" is not a descriptor number"},
      {2, "99999999999", "line 2 (comm or socket handle)"},
      {3, "fast", "line 3 (baud rate)"},
      {4, "BBS\x01", "line 4 (BBS name and version): \"BBS\x01\" holds control characters"},
      {5, "x", "line 5 (user record number)"},
      {6, "  ", "line 6 (real name): \"  \" is empty: the caller needs a name"},
      {7, "A\x1b[2J", "line 7 (alias)"},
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
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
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
  NodeOptions o = Door32NodeOptions(*info, "/tmp/door32-x");
  EXPECT_TRUE(o.multiLine);
  EXPECT_EQ(o.node, 3);
  EXPECT_FALSE(o.local);
  EXPECT_EQ(o.baud, 65535);  // the records keep 16 bits
  EXPECT_EQ(o.comPort, 1);
  EXPECT_EQ(o.callerName, "John Smith");
  EXPECT_EQ(o.handle, "Johnny");
  EXPECT_EQ(o.security, 100);
  EXPECT_EQ(o.minutesLeft, 45);
  EXPECT_EQ(o.emulation, CallerEmulation::Ansi);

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
    EXPECT_EQ(Door32NodeOptions(*info, "/x").emulation, e.expected) << int(e.value);
  }
  info->baud = 0;  // a telnet host that writes no speed: still a remote call
  EXPECT_EQ(Door32NodeOptions(*info, "/x").baud, 38400);
  info->comm = Door32Comm::Local;
  EXPECT_TRUE(Door32NodeOptions(*info, "/x").local);
  info->realName = std::string(35, 'n');
  EXPECT_EQ(Door32NodeOptions(*info, "/x").callerName.size(), 35u);
}

TEST(Door32Sys, TheCallersLine) {
  Door32Info info;
  info.handle = 9;
  struct Case {
    Door32Comm comm;
    bool stdio, utf8;
    const char* setting;
  } cases[] = {
      {Door32Comm::Local, false, false, ""},
      {Door32Comm::Local, false, true, ""},
      {Door32Comm::Serial, false, false, "fd:9"},
      {Door32Comm::Telnet, false, false, "fd:9,telnet"},
      {Door32Comm::Telnet, false, true, "fd:9,telnet,utf8"},
      {Door32Comm::Telnet, true, false, "stdio"},
      {Door32Comm::Serial, true, true, "stdio,utf8"},
  };
  for (const Case& c : cases) {
    info.comm = c.comm;
    EXPECT_EQ(Door32PortSetting(info, c.stdio, c.utf8), c.setting);
  }
  // A name longer than the host's records hold is cut, not refused.
  std::vector<std::string> lines = kTelnet;
  lines[5] = std::string(50, 'a');
  std::string error;
  auto parsed = ParseDoor32Sys(Drop(lines), error);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->realName, std::string(35, 'a'));
}

}  // namespace
}  // namespace zuro
