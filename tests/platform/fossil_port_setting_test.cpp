/*
 * Checks how ParsePortSetting turns one line of text into a port setting or into no value at all.
 * One table pairs accepted texts with all the fields they must produce, a second lists texts that
 * must be refused, and a third ties refused texts to words of the reason handed back. The last
 * case pins the names that belong to port indexes. Table rows run under SCOPED_TRACE, so a failure
 * shows the text that caused it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fossil_port_setting.h"

namespace zuro {
namespace {

// Fields that a kind of line does not use still hold an expected value: fd -1, port 0 and empty
// strings. A row therefore also checks that the parser leaves them at those values. utf8 stands
// last with a default so that rows without the option can omit it.
struct GoodSetting {
  const char* text;
  PortKind kind;
  const char* device;
  int fd;
  const char* host;
  uint16_t port;
  bool telnet;
  bool clocal;
  bool utf8 = false;
};

TEST(FossilPortSetting, SettingsThatNameALine) {
  // The kind and the options match in either case, and blanks around the whole text or an option
  // are dropped. In "tcp:::1:1" the last colon divides host from port, giving "::1" and 1.
  const GoodSetting cases[] = {
      {"serial:/dev/ttyS1", PortKind::Serial, "/dev/ttyS1", -1, "", 0, false, false},
      {"  SERIAL:/dev/ttyUSB0 , CLocal ", PortKind::Serial, "/dev/ttyUSB0", -1, "", 0, false, true},
      {"fd:3", PortKind::Fd, "", 3, "", 0, false, false},
      {"fd:0", PortKind::Fd, "", 0, "", 0, false, false},
      {"fd:17,telnet", PortKind::Fd, "", 17, "", 0, true, false},
      {"Fd:2147483647", PortKind::Fd, "", 2147483647, "", 0, false, false},
      {"tcp:127.0.0.1:2323", PortKind::Tcp, "", -1, "127.0.0.1", 2323, false, false},
      {"tcp:localhost:23,TELNET", PortKind::Tcp, "", -1, "localhost", 23, true, false},
      {"tcp:[::1]:65535", PortKind::Tcp, "", -1, "::1", 65535, false, false},
      {"tcp:::1:1", PortKind::Tcp, "", -1, "::1", 1, false, false},
      {"stdio", PortKind::Stdio, "", -1, "", 0, false, false},
      {"\tstdio,telnet\n", PortKind::Stdio, "", -1, "", 0, true, false},
      {"fd:5,utf8", PortKind::Fd, "", 5, "", 0, false, false, true},
      {"tcp:127.0.0.1:23,telnet, UTF8", PortKind::Tcp, "", -1, "127.0.0.1", 23, true, false, true},
      {"stdio,Utf8", PortKind::Stdio, "", -1, "", 0, false, false, true},
  };
  for (const GoodSetting& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<PortSetting> setting = ParsePortSetting(c.text);
    // The lines below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->kind, c.kind);
    EXPECT_EQ(setting->device, c.device);
    EXPECT_EQ(setting->fd, c.fd);
    EXPECT_EQ(setting->host, c.host);
    EXPECT_EQ(setting->port, c.port);
    EXPECT_EQ(setting->telnet, c.telnet);
    EXPECT_EQ(setting->clocal, c.clocal);
    EXPECT_EQ(setting->utf8, c.utf8);
  }
}

TEST(FossilPortSetting, AnythingElseIsNoPort) {
  // Several rows sit just outside a limit the accepted table reaches: 2147483648 is one more than
  // the largest 32-bit int, and port 65536 one more than 65535. A blank is refused before a
  // number, as in "fd: 3", though it is accepted before an option.
  const char* cases[] = {
      "",
      "   ",
      "serial",
      "serial:",
      "serial:/dev/ttyS0,telnet",
      "fd",
      "fd:",
      "fd:-1",
      "fd:+3",
      "fd:3x",
      "fd: 3",
      "fd:2147483648",
      "fd:99999999999",
      "fd:3,",
      "fd:3,telnett",
      "fd:3,clocal",
      "tcp:",
      "tcp:host",
      "tcp::23",
      "tcp:host:",
      "tcp:host:0",
      "tcp:host:65536",
      "tcp:host:23x",
      "tcp:[::1]2323",
      "tcp:[::1",
      "stdio:",
      "stdio:1",
      "stdio,clocal",
      "modem:/dev/ttyS0",
      "com1",
      "serial:/dev/ttyS0,utf8",
      "fd:3,utf-8",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParsePortSetting(text).has_value());
  }
}

TEST(FossilPortSetting, AWrongSettingSaysWhatIsWrong) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"com1", "unknown kind of line \"com1\""},
      {"fd:x", "fd: needs a descriptor number"},
      {"tcp:host:0", "tcp: needs HOST:PORT"},
      {"serial:", "serial: needs a device"},
      {"stdio:1", "stdio takes nothing after it"},
      {"fd:3,fast", "option \"fast\" is not known here (this kind takes ,telnet and ,utf8)"},
      {"serial:/dev/ttyS0,telnet", "option \"telnet\" is not known here (serial: takes ,clocal)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    EXPECT_FALSE(ParsePortSetting(c.text, &why).has_value());
    // Only a part of the message has to match, so the words around it may change.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(FossilPortSetting, SettingNamesCountFromComOne) {
  // The index counts from 0 and the name from 1, so index 98 gives ZURO_COM99.
  EXPECT_EQ(PortSettingName(0), "ZURO_COM1");
  EXPECT_EQ(PortSettingName(1), "ZURO_COM2");
  EXPECT_EQ(PortSettingName(98), "ZURO_COM99");
}

}  // namespace
}  // namespace zuro
