// The Linux FOSSIL driver against real lines: socket pairs, pipes, ptys and a loopback
// listener. What is checked is what the other end of the line sees.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fossil_io.h"
#include "platform/fossil_linux.h"
#include "platform/fossil_port_setting.h"
#include "platform/fossil_utf8.h"
#include "platform/program_end.h"
#include "tests/support/lcg.h"
#include "tests/support/loopback.h"

namespace zuro {
namespace {
using test::BindLoopback;
using test::LoopbackPort;

constexpr uint16_t kCom1 = 0, kCom2 = 1, kCom3 = 2;

std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Everything the line holds for this end right now.
std::string ReadNow(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Up to `count` bytes, waiting for them (lines through the kernel's tty layer, such as a
// pty, hand bytes on a moment later).
std::string ReadCount(int fd, size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

// True when this end finds the line ended: end of file, or EIO / a reset as a pty master
// and a socket report it.
bool SeesEnd(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return errno == EIO || errno == ECONNRESET;
  }
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Fills the socket's queue towards the peer until it takes nothing more.
size_t FillSocket(int fd) {
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string block(1024, '.');
  size_t total = 0;
  for (;;) {
    ssize_t n = send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

class FossilLinuxTest : public ::testing::Test {
 public:  // the line makers of the tables below use the helpers too
  void SetUp() override {
    ClearStopSignal();
    ClearSettings();
    // At its default SIGPIPE ends the process: a write that could raise it fails the test.
    previousPipe = signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override {
    driver.reset();
    ClearStopSignal();
    for (int fd : fds) close(fd);
    signal(SIGPIPE, previousPipe);
    ClearSettings();
  }
  static void ClearSettings() {
    for (uint16_t port = 0; port < 99; ++port) unsetenv(PortSettingName(port).c_str());
  }

  // Standard input and output of a stdio port as two pipes: the caller writes in[1] and
  // reads out[0].
  bool StdioOnPipes(int in[2], int out[2]) {
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    for (int fd : {in[0], in[1], out[0], out[1]}) Keep(fd);
    options.stdinFd = in[0];
    options.stdoutFd = out[1];
    return true;
  }
  void Configure(uint16_t port, const std::string& setting) {
    setenv(PortSettingName(port).c_str(), setting.c_str(), 1);
  }
  FossilDriver& Driver() {
    if (!driver) driver = MakeLinuxFossilDriver(options);
    return *driver;
  }
  int Keep(int fd) {
    fds.push_back(fd);
    return fd;
  }
  void Forget(int fd) { std::erase(fds, fd); }

  // A socket pair with the door's end as fd:N on the port; returns the caller's end.
  int CallerOnSocket(uint16_t port, const std::string& options_ = "") {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    doorFd = Keep(sv[0]);
    Keep(sv[1]);
    Configure(port, "fd:" + std::to_string(sv[0]) + options_);
    return sv[1];
  }

  // A pty: the door's end (the slave) as fd:N; returns the caller's end (the master).
  int CallerOnPty(uint16_t port, const std::string& prefix = "fd:") {
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Keep(master);
    doorFd = Keep(slave);
    if (prefix == "fd:")
      Configure(port, "fd:" + std::to_string(slave));
    else
      Configure(port, prefix + ttyname(slave));
    return master;
  }

  void Send(uint16_t port, const std::string& bytes) {
    for (unsigned char c : bytes) Driver().Transmit(port, c);
  }
  // The kit's way of sending: the text as one run, each part the buffer cannot take yet
  // waited for as a single character.
  void SendLikeTheKit(uint16_t port, const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
      size_t took = Driver().TransmitBlock(port, p, left);
      p += took;
      left -= took;
      if (left == 0) break;
      if ((Driver().Status(port) & kFossilCarrierDetect) == 0) return;
      Driver().Transmit(port, *p++);
      --left;
    }
  }
  // The kit's way of reading: Receive only after Status said a character is there.
  std::string ReceiveReady(uint16_t port) {
    std::string got;
    while (Driver().Status(port) & kFossilDataReady)
      got += static_cast<char>(Driver().Receive(port));
    return got;
  }
  // Bytes that take a moment to cross the line (ptys): ask until `count` have come.
  std::string ReceiveCount(uint16_t port, size_t count) {
    std::string got;
    for (int tries = 0; got.size() < count && tries < 1000; ++tries) {
      got += ReceiveReady(port);
      if (got.size() < count) {
        pollfd p{doorFd, POLLIN, 0};
        poll(&p, 1, 10);
      }
    }
    return got;
  }
  // What the kit does after a text before it waits: its poll (the tick's carrier test,
  // then the test for a caller's key), then it says it waits, which puts the text on the
  // line.
  void KitPoll(uint16_t port) {
    Driver().Status(port);
    Driver().Status(port);
    Driver().Flush(port);
  }
  bool Carrier(uint16_t port) { return (Driver().Status(port) & kFossilCarrierDetect) != 0; }

  LinuxFossilOptions options;
  std::unique_ptr<FossilDriver> driver;
  std::vector<int> fds;
  int doorFd = -1;
  sighandler_t previousPipe = SIG_DFL;
};

TEST_F(FossilLinuxTest, PortsThatCannotBeOpenedDoNotAnswer) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  Keep(pipeEnds[0]);
  Keep(pipeEnds[1]);
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  int devNull = Keep(open("/dev/null", O_RDWR | O_CLOEXEC));
  const int closedFd = 900;
  ASSERT_EQ(fcntl(closedFd, F_GETFD), -1);
  const LoopbackPort refused = BindLoopback(false);  // bound, never listening
  ASSERT_GE(Keep(refused.fd), 0);
  std::string refusedPort = std::to_string(refused.port);

  struct Case {
    const char* what;
    std::string setting;  // empty: not configured
    std::string why;      // what the sysop is told: the setting, then the reason
  };
  const Case cases[] = {
      {"not configured", "", "ZURO_COM2 is not set"},
      {"not a setting", "modem:/dev/ttyS0",
       "ZURO_COM2=modem:/dev/ttyS0: unknown kind of line \"modem\""},
      {"unknown option", "fd:" + std::to_string(pipeEnds[0]) + ",fast",
       "option \"fast\" is not known here"},
      {"descriptor not open", "fd:" + std::to_string(closedFd),
       "ZURO_COM2=fd:900: Bad file descriptor"},
      {"descriptor of a file", "fd:" + std::to_string(fileno(file)), "a file or directory"},
      {"descriptor of a pipe", "fd:" + std::to_string(pipeEnds[0]),
       "a pipe, which carries one direction only"},
      {"descriptor of a device that is no terminal", "fd:" + std::to_string(devNull),
       "not a socket, pty or tty"},
      {"no such device", "serial:/dev/no-such-serial-line",
       "ZURO_COM2=serial:/dev/no-such-serial-line: No such file or directory"},
      {"device that is no terminal", "serial:/dev/null", "not a serial line"},
      {"nobody listening", "tcp:127.0.0.1:" + refusedPort,
       "ZURO_COM2=tcp:127.0.0.1:" + refusedPort + ": Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSettings();
    if (!c.setting.empty()) Configure(kCom2, c.setting);
    EXPECT_EQ(Driver().Init(kCom2), 0);
    EXPECT_NE(Driver().InitFailure(kCom2).find(c.why), std::string::npos)
        << Driver().InitFailure(kCom2);
    EXPECT_EQ(Driver().Status(kCom2), 0);
    EXPECT_EQ(Driver().Receive(kCom2), 0);
    Driver().Transmit(kCom2, 'x');  // harmless
  }
  fclose(file);

  CallerOnSocket(kCom1);
  for (uint16_t port : {uint16_t{99}, uint16_t{0xFFFF}}) {
    setenv("ZURO_COM100", ("fd:" + std::to_string(doorFd)).c_str(), 1);
    EXPECT_EQ(Driver().Init(port), 0) << port;
  }
  unsetenv("ZURO_COM100");
  EXPECT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_EQ(Driver().InitFailure(kCom1), "");
}

TEST_F(FossilLinuxTest, OutputReachesThePeerAtTheFlushPoints) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);

  // The kit sends with a carrier test before every character; its poll after the text
  // puts the text on the line.
  SendLikeTheKit(kCom1, "Welcome!");
  KitPoll(kCom1);
  EXPECT_EQ(ReadNow(caller), "Welcome!");

  // A long text goes out on its own once the buffer is full, in one write, whether it
  // comes a character or a run at a time; the rest waits for the kit to wait.
  const size_t full = fossil_io::TransmitQueue::kCapacity;
  std::string longText;
  for (size_t i = 0; i < full + 1500; ++i) longText += static_cast<char>('a' + i % 26);
  for (bool asRun : {false, true}) {
    SCOPED_TRACE(asRun ? "as a run" : "a character at a time");
    if (asRun)
      SendLikeTheKit(kCom1, longText);
    else
      Send(kCom1, longText);
    std::string early = ReadNow(caller);
    EXPECT_EQ(early.size(), full);
    Driver().Status(kCom1);  // the kit's poll between two buffers sends nothing
    EXPECT_EQ(ReadNow(caller), "");
    KitPoll(kCom1);
    EXPECT_EQ(early + ReadNow(caller), longText);
  }

  // Deinit sends what is left, and leaves the host's descriptor open for a later Init.
  Send(kCom1, "Bye.");
  Driver().Deinit(kCom1);
  EXPECT_EQ(ReadNow(caller), "Bye.");
  EXPECT_TRUE(IsOpen(doorFd));
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  SendLikeTheKit(kCom1, "Back again");
  KitPoll(kCom1);
  EXPECT_EQ(ReadNow(caller), "Back again");
}

TEST_F(FossilLinuxTest, ReceivedBytesComeBackThroughStatusAndReceive) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_EQ(Driver().Status(kCom1) & kFossilDataReady, 0);
  const std::string typed("y\r\x1b[A\0\xff\0", 8);
  WriteAll(caller, typed);
  EXPECT_EQ(Visible(ReceiveReady(kCom1)), Visible(typed));
  EXPECT_EQ(Driver().Status(kCom1) & kFossilDataReady, 0);
  EXPECT_TRUE(Carrier(kCom1));

  // More than one buffer's worth arrives complete and in order.
  std::string flood;
  for (int i = 0; i < 10000; ++i) flood += static_cast<char>(i * 7);
  std::thread writer([&] { WriteAll(caller, flood); });
  std::string got = ReceiveCount(kCom1, flood.size());
  writer.join();
  EXPECT_EQ(got == flood, true) << got.size() << " of " << flood.size() << " bytes";
}

TEST_F(FossilLinuxTest, EachPortHasItsOwnLine) {
  int first = CallerOnSocket(kCom1);
  int second = CallerOnSocket(kCom2);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  ASSERT_EQ(Driver().Init(kCom2), kFossilSignature);
  SendLikeTheKit(kCom1, "one");
  SendLikeTheKit(kCom2, "two");
  WriteAll(second, "2");
  KitPoll(kCom1);
  KitPoll(kCom2);
  EXPECT_EQ(ReadNow(first), "one");
  EXPECT_EQ(ReadNow(second), "two");
  EXPECT_EQ(ReceiveReady(kCom1), "");
  EXPECT_EQ(ReceiveReady(kCom2), "2");
}

TEST_F(FossilLinuxTest, CarrierDropsWhenThePeerGoesAway) {
  struct Case {
    const char* what;
    std::function<int(FossilLinuxTest&)> makeLine;  // configures COM1, returns the caller's end
  };
  const Case cases[] = {
      {"socket", [](FossilLinuxTest& t) { return t.CallerOnSocket(kCom1); }},
      {"pty", [](FossilLinuxTest& t) { return t.CallerOnPty(kCom1); }},
      {"pty as a serial device",
       [](FossilLinuxTest& t) { return t.CallerOnPty(kCom1, "serial:"); }},
      {"stdio on pipes",
       [](FossilLinuxTest& t) {
         int in[2], out[2];
         EXPECT_EQ(pipe(in), 0);
         EXPECT_EQ(pipe(out), 0);
         for (int fd : {in[0], in[1], out[0], out[1]}) t.Keep(fd);
         t.options.stdinFd = in[0];
         t.options.stdoutFd = out[1];
         t.Configure(kCom1, "stdio");
         return in[1];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.reset();
    int caller = c.makeLine(*this);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    EXPECT_TRUE(Carrier(kCom1));
    close(caller);
    Forget(caller);
    EXPECT_FALSE(Carrier(kCom1));
    EXPECT_EQ(Driver().Status(kCom1) & kFossilTransmitterEmpty, kFossilTransmitterEmpty);
    Send(kCom1, "into the void");  // dropped without waiting
    EXPECT_FALSE(Carrier(kCom1));
    EXPECT_EQ(Driver().Receive(kCom1), 0);
  }
}

TEST_F(FossilLinuxTest, WritingToAPeerThatStoppedReadingDropsCarrierAndNeverRaisesSigpipe) {
  // COM2 is standard output on a pipe whose reader is gone.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  for (int fd : {in[0], in[1], out[1]}) Keep(fd);
  close(out[0]);
  options.stdinFd = in[0];
  options.stdoutFd = out[1];
  Configure(kCom2, "stdio");
  // COM1 is a socket whose peer no longer reads but has not closed its side, so only the
  // write tells the door the call is over.
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(shutdown(caller, SHUT_RD), 0);

  for (uint16_t port : {kCom1, kCom2}) {
    SCOPED_TRACE(port == kCom1 ? "socket" : "pipe");
    ASSERT_EQ(Driver().Init(port), kFossilSignature);
    EXPECT_TRUE(Carrier(port));
    Send(port, "Hello?");
    KitPoll(port);
    EXPECT_FALSE(Carrier(port));
  }
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(FossilLinuxTest, LoweringDtrHangsUpTheLine) {
  struct Case {
    const char* what;
    std::function<int(FossilLinuxTest&)> makeLine;
    bool hostDescriptorStaysOpen;
  };
  const Case cases[] = {
      {"socket", [](FossilLinuxTest& t) { return t.CallerOnSocket(kCom1); }, true},
      {"pty", [](FossilLinuxTest& t) { return t.CallerOnPty(kCom1); }, true},
      {"pty as a serial device",
       [](FossilLinuxTest& t) {
         // The door opens the device itself: the test keeps no descriptor of it.
         int master = t.CallerOnPty(kCom1, "serial:");
         close(t.doorFd);
         t.Forget(t.doorFd);
         t.doorFd = -1;
         return master;
       },
       false},
      {"loopback port",
       [](FossilLinuxTest& t) {
         const LoopbackPort port = BindLoopback();
         int listener = t.Keep(port.fd);
         EXPECT_GE(listener, 0);
         t.Configure(kCom1, port.Setting());
         EXPECT_EQ(t.Driver().Init(kCom1), kFossilSignature);
         t.doorFd = -1;
         return t.Keep(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
       },
       false},
      {"stdio on pipes",
       [](FossilLinuxTest& t) {
         int in[2], out[2];
         EXPECT_EQ(pipe(in), 0);
         EXPECT_EQ(pipe(out), 0);
         for (int fd : {in[0], in[1], out[0], out[1]}) t.Keep(fd);
         t.options.stdinFd = in[0];
         t.options.stdoutFd = out[1];
         t.Configure(kCom1, "stdio");
         t.doorFd = out[1];
         return out[0];
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.reset();
    doorFd = -1;
    int caller = c.makeLine(*this);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    SendLikeTheKit(kCom1, "NO CARRIER");
    Driver().SetDtr(kCom1, false);
    EXPECT_FALSE(Carrier(kCom1));
    std::string seen = ReadCount(caller, 10);
    EXPECT_EQ(seen, "NO CARRIER");
    EXPECT_TRUE(SeesEnd(caller));
    if (c.hostDescriptorStaysOpen && doorFd >= 0) {
      EXPECT_TRUE(IsOpen(doorFd));
    }
    Driver().SetDtr(kCom1, true);
    EXPECT_FALSE(Carrier(kCom1));  // raising it again does not bring the call back
  }
}

TEST_F(FossilLinuxTest, TelnetLineDoublesIacAndDropsTheHostsNegotiation) {
  int caller = CallerOnSocket(kCom1, ",telnet");
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  SendLikeTheKit(kCom1,
                 "a\xff"
                 "b\r\n");
  KitPoll(kCom1);
  EXPECT_EQ(Visible(ReadNow(caller)), Visible("a\xff\xff"
                                              "b\r\n"));

  // Negotiation split across two packets, Enter as CR LF and as CR NUL.
  WriteAll(caller, std::string("x\xff\xfd", 3));
  EXPECT_EQ(ReceiveReady(kCom1), "x");
  std::string rest = std::string("\x01y\r\n\xff\xfa\x18", 7) + std::string("\x00VT100\xff\xf0", 8) +
                     std::string("\xff\xffz\r\x00", 5);
  WriteAll(caller, rest);
  EXPECT_EQ(Visible(ReceiveReady(kCom1)), Visible("y\r\xffz\r"));
  EXPECT_EQ(ReadNow(caller), "");  // the door answered nothing
}

TEST_F(FossilLinuxTest, Utf8LineCarriesThePcCharacterSetAsUtf8) {
  // The frame of ROZA.ANS: corners, lines and a shaded block, in an ANSI colour.
  const std::string door = "\x1b[1;36m\xda\xc4\xbf\r\n\xb3\xb0\xdb\xb3\x07\xff";
  const std::string wire = "\x1b[1;36m\u250c\u2500\u2510\r\n\u2502\u2591\u2588\u2502\x07\u00a0";
  for (const char* option : {",utf8", ",telnet,UTF8"}) {
    SCOPED_TRACE(option);
    driver.reset();
    int caller = CallerOnSocket(kCom1, option);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    EXPECT_TRUE(Driver().Utf8(kCom1));
    SendLikeTheKit(kCom1, door);
    KitPoll(kCom1);
    EXPECT_EQ(Visible(ReadNow(caller)), Visible(wire));

    // The caller's answer, split inside a character: box drawing comes back as the PC's
    // bytes, a character the PC lacks as "?", keys and sequences as they are.
    WriteAll(caller, "\u2554\xe2");
    EXPECT_EQ(Visible(ReceiveReady(kCom1)), Visible("\xc9"));
    WriteAll(caller, "\x95\x90\u00e9\U0001F600\x1b[A\r");
    EXPECT_EQ(Visible(ReceiveReady(kCom1)), Visible("\xcd\x82?\x1b[A\r"));
    // A character cut off by the next packet's first byte still owes its "?".
    WriteAll(caller, "\xe2\x94");
    EXPECT_EQ(ReceiveReady(kCom1), "");
    WriteAll(caller, "x");
    EXPECT_EQ(ReceiveReady(kCom1), "?x");
  }
  driver.reset();
  CallerOnSocket(kCom2);
  ASSERT_EQ(Driver().Init(kCom2), kFossilSignature);
  EXPECT_FALSE(Driver().Utf8(kCom2));
}

// A screen far larger than the transmit buffer, holding every byte value many times, goes
// to an encoded line in block writes and arrives as each character's own form, in order.
TEST_F(FossilLinuxTest, LargeRunsOnEncodedLinesArriveAsEachCharacterEncoded) {
  std::string screen;
  // Twice the buffer and a good part more, whatever the buffer's size.
  const int screenRounds = static_cast<int>(2 * fossil_io::TransmitQueue::kCapacity / 256 + 22);
  for (int round = 0; round < screenRounds; ++round)
    for (int b = 0; b < 256; ++b) screen.push_back(static_cast<char>((b * 7 + round) & 0xFF));
  ASSERT_GT(screen.size(), 2 * fossil_io::TransmitQueue::kCapacity);
  for (const char* option : {",utf8", ",telnet"}) {
    SCOPED_TRACE(option);
    const bool utf8 = std::string(option) == ",utf8";
    std::string expected;
    for (char c : screen) {
      uint8_t form[3];
      const size_t n = utf8 ? Utf8Encode(static_cast<uint8_t>(c), form) : 0;
      if (utf8)
        expected.append(reinterpret_cast<const char*>(form), n);
      else
        expected.append(static_cast<uint8_t>(c) == 255 ? 2 : 1, c);
    }
    driver.reset();
    int caller = CallerOnSocket(kCom1, option);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    std::string got;
    std::thread reader([&] { got = ReadCount(caller, expected.size()); });
    const auto* bytes = reinterpret_cast<const uint8_t*>(screen.data());
    size_t sent = 0;
    for (int rounds = 0; sent < screen.size() && rounds < 100000; ++rounds) {
      // In runs of the door device's size, as a screen file goes out.
      const size_t run = std::min<size_t>(128, screen.size() - sent);
      sent += Driver().TransmitBlock(kCom1, bytes + sent, run);
      if (sent < screen.size()) Driver().Status(kCom1);
    }
    Driver().Flush(kCom1);
    for (int rounds = 0; (Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000;
         ++rounds) {
    }
    reader.join();
    EXPECT_EQ(sent, screen.size());
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
  }
}

// An encoded line whose caller stops reading: the transmit buffer takes runs until the
// longest form of one more character might not fit, never half a character's form (a
// lone byte of a UTF-8 glyph, one 255 of a doubled pair); it holds a full buffer's worth
// of characters even in their longest form. Once the caller reads again, what it gets is
// each character taken, encoded, in order, whatever the runs and wherever the full line
// cut them.
TEST_F(FossilLinuxTest, EncodedRunsMeetAFullLineWithoutSplittingACharacter) {
  struct Line {
    const char* option;
    char longest;  // a character in its longest form on the line
    size_t longestSize;
  };
  const Line kinds[] = {{",utf8", '\xdb', 3}, {",telnet", '\xff', 2}, {",telnet,utf8", '\xdb', 3}};
  test::Lcg random(7);
  for (const Line& kind : kinds) {
    SCOPED_TRACE(kind.option);
    const bool utf8 = std::string(kind.option).find("utf8") != std::string::npos;
    auto encode = [&](const std::string& pc) {
      std::string out;
      for (char c : pc) {
        uint8_t form[3];
        const size_t n = utf8 ? Utf8Encode(static_cast<uint8_t>(c), form) : 0;
        if (utf8)
          out.append(reinterpret_cast<const char*>(form), n);
        else
          out.append(static_cast<uint8_t>(c) == 255 ? 2 : 1, c);
      }
      return out;
    };
    for (int screenKind = 0; screenKind < 3; ++screenKind) {
      SCOPED_TRACE(screenKind);
      // Only the longest form; every byte value in turn; art-like runs of plain text
      // and the upper half with 255s among them.
      std::string screen;
      for (size_t i = 0; i < 3 * fossil_io::TransmitQueue::kCapacity; ++i)
        screen.push_back(screenKind == 0   ? kind.longest
                         : screenKind == 1 ? static_cast<char>(i & 0xFF)
                         : random.Next(5) == 0 ? static_cast<char>(128 + random.Next(128))
                                               : static_cast<char>(random.Next(128)));
      driver.reset();
      int caller = CallerOnSocket(kCom1, kind.option);
      ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
      const size_t filled = FillSocket(doorFd);
      const auto* bytes = reinterpret_cast<const uint8_t*>(screen.data());
      // Runs of every size up to a few device buffers, until one is not taken whole.
      size_t sent = 0;
      for (;;) {
        const size_t run = std::min<size_t>(1 + random.Next(400), screen.size() - sent);
        const size_t took = Driver().TransmitBlock(kCom1, bytes + sent, run);
        ASSERT_LE(took, run);
        sent += took;
        if (took < run) break;
      }
      ASSERT_EQ(Driver().TransmitBlock(kCom1, bytes + sent, 1), 0u) << "the line took nothing";
      const size_t held = encode(screen.substr(0, sent)).size();
      EXPECT_GT(held + kind.longestSize,
                fossil_io::TransmitQueue::kCapacity * (utf8 ? 3 : 2))  // full
          << held << " bytes held";
      if (screenKind == 0) {
        EXPECT_EQ(sent, fossil_io::TransmitQueue::kCapacity);
      }
      // The caller reads again; the rest goes in runs of any size behind it.
      const std::string expected = std::string(filled, '.') + encode(screen);
      std::string got;
      std::thread reader([&] { got = ReadCount(caller, expected.size()); });
      for (int rounds = 0; sent < screen.size() && rounds < 1000000; ++rounds) {
        const size_t run = std::min<size_t>(1 + random.Next(400), screen.size() - sent);
        sent += Driver().TransmitBlock(kCom1, bytes + sent, run);
        if (sent < screen.size()) Driver().Status(kCom1);
      }
      Driver().Flush(kCom1);
      for (int rounds = 0;
           (Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000; ++rounds) {
      }
      reader.join();
      EXPECT_EQ(sent, screen.size());
      ASSERT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    }
  }
}

TEST_F(FossilLinuxTest, OpeningAStdioPortIsReported) {
  int in[2], out[2];
  ASSERT_TRUE(StdioOnPipes(in, out));
  int opened = 0;
  int stdioOpened = 0;
  options.onLineOpen = [&](int lineIn, int lineOut, bool stdio) {
    ++opened;
    if (!stdio) return;
    ++stdioOpened;
    struct stat a {
    }, b{};
    EXPECT_TRUE(fstat(lineIn, &a) == 0 && fstat(in[0], &b) == 0 && SameDevice(a, b));
    EXPECT_TRUE(fstat(lineOut, &a) == 0 && fstat(out[1], &b) == 0 && SameDevice(a, b));
  };
  CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(stdioOpened, 0);
  Configure(kCom2, "stdio");
  ASSERT_EQ(Driver().Init(kCom2), kFossilSignature);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(stdioOpened, 1);
  // A stdio port that cannot open takes nothing from the sysop.
  driver.reset();
  options.stdinFd = 900;
  EXPECT_EQ(Driver().Init(kCom2), 0);
  EXPECT_EQ(Driver().InitFailure(kCom2), "ZURO_COM2=stdio: standard input: Bad file descriptor");
  EXPECT_EQ(opened, 2);
}

// Fills a pty's or a pipe's way towards the caller from the door's end until it takes
// nothing more, also once the kernel has moved what it had on (a pty does so a moment
// later); returns how many bytes went in.
size_t FillLine(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string block(256, '.');
  size_t total = 0;
  for (bool tookMore = true; tookMore;) {
    tookMore = false;
    for (;;) {
      ssize_t n = write(fd, block.data(), block.size());
      if (n <= 0) break;
      total += static_cast<size_t>(n);
      tookMore = true;
    }
    usleep(20000);
  }
  fcntl(fd, F_SETFL, flags);
  return total;
}

// The door's own buffer goes by the kind of line. On a socket the kernel's buffers, grown
// to the link, already hold far more than it, so it gathers kCapacity characters before a
// write; on a pty (as a serial line stands in for one here) or a pipe it is most of what
// lies between the door and the caller's screen, and it stays at kTerminalCapacity. With
// the line taking nothing, a long run is taken exactly that far, and every byte of it
// reaches the caller, in order, once the line moves again.
TEST_F(FossilLinuxTest, TheTransmitBufferIsAsLargeAsTheKindOfLineAllows) {
  struct Case {
    const char* what;
    std::function<int(FossilLinuxTest&, int&)> makeLine;  // COM1; the caller's end, the door's
    size_t capacity;
  };
  const Case cases[] = {
      {"socket",
       [](FossilLinuxTest& t, int& door) {
         int caller = t.CallerOnSocket(kCom1);
         door = t.doorFd;
         return caller;
       },
       fossil_io::TransmitQueue::kCapacity},
      {"pty",
       [](FossilLinuxTest& t, int& door) {
         int caller = t.CallerOnPty(kCom1);
         door = t.doorFd;
         return caller;
       },
       fossil_io::TransmitQueue::kTerminalCapacity},
      {"pty as a serial device",
       [](FossilLinuxTest& t, int& door) {
         int caller = t.CallerOnPty(kCom1, "serial:");
         door = t.doorFd;
         return caller;
       },
       fossil_io::TransmitQueue::kTerminalCapacity},
      {"stdio on pipes",
       [](FossilLinuxTest& t, int& door) {
         int in[2], out[2];
         EXPECT_TRUE(t.StdioOnPipes(in, out));
         t.Configure(kCom1, "stdio");
         door = out[1];
         return out[0];
       },
       fossil_io::TransmitQueue::kTerminalCapacity},
  };
  static_assert(fossil_io::TransmitQueue::kTerminalCapacity < fossil_io::TransmitQueue::kCapacity);
  std::string run;
  for (size_t i = 0; i < 2 * fossil_io::TransmitQueue::kCapacity; ++i)
    run.push_back(static_cast<char>('a' + i % 23));
  const auto* bytes = reinterpret_cast<const uint8_t*>(run.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.reset();
    int door = -1;
    int caller = c.makeLine(*this, door);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    const size_t filled = std::string(c.what) == "socket" ? FillSocket(door) : FillLine(door);
    EXPECT_EQ(Driver().TransmitBlock(kCom1, bytes, run.size()), c.capacity);
    EXPECT_EQ(Driver().TransmitBlock(kCom1, bytes, 1), 0u);
    // Everything that comes, until the line has been quiet for a while: a buffer that
    // held more than it should shows as more bytes, not as a wait.
    std::string got;
    std::thread reader([&] {
      for (;;) {
        std::string more = ReadNow(caller);
        if (more.empty()) {
          pollfd p{caller, POLLIN, 0};
          if (poll(&p, 1, 500) <= 0) break;
        }
        got += more;
      }
    });
    Driver().Flush(kCom1);
    int rounds = 0;
    while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000) ++rounds;
    reader.join();
    EXPECT_TRUE(got == std::string(filled, '.') + run.substr(0, c.capacity))
        << got.size() << " of " << filled + c.capacity << " bytes";
  }
}

// A caller on a slow socket line, reading a few KiB at a time, while the door sends a
// screen several times its buffer the kit's way (runs of a device buffer, the kit's poll
// after each). Without a key the caller gets every byte, in order, and the drain at the
// end waits for the last of them. A stop key the caller types early on is heard while
// more than a full buffer of the screen is still to come, and the purge the stop key
// makes throws away what the door still held: the caller's screen ends with a part of the
// screen as it was sent, with no gap, and then only what the door sent after the purge.
TEST_F(FossilLinuxTest, ASlowCallerGetsTheScreenInOrderAndIsHeardWhileItIsSent) {
  const size_t capacity = fossil_io::TransmitQueue::kCapacity;
  test::Lcg random(11);
  std::string screen;  // no byte of it is the mark sent last
  for (size_t i = 0; i < 8 * capacity; ++i)
    screen.push_back(static_cast<char>(' ' + random.Next(90)));
  const char kMark = '\x01';
  for (bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "the caller types a stop key" : "the caller only reads");
    driver.reset();
    int caller = CallerOnSocket(kCom1);
    int small = 4096;
    setsockopt(doorFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    std::string got;
    std::thread reader([&] {
      bool typed = false;
      while (got.empty() || got.back() != kMark) {
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char buffer[2048];
        ssize_t n = read(caller, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
        if (stops && !typed && got.size() >= capacity / 2) {
          WriteAll(caller, "S");
          typed = true;
        }
        usleep(500);
      }
    });
    size_t handed = 0, heardAt = 0;
    while (handed < screen.size()) {
      const size_t run = std::min<size_t>(128, screen.size() - handed);
      SendLikeTheKit(kCom1, screen.substr(handed, run));
      handed += run;
      if ((Driver().Status(kCom1) & kFossilDataReady) != 0) {
        heardAt = handed;
        break;
      }
    }
    if (stops) {
      EXPECT_EQ(Driver().Receive(kCom1), 'S');
      Driver().PurgeOutput(kCom1);
    }
    SendLikeTheKit(kCom1, std::string(1, kMark));
    Driver().Flush(kCom1);
    int rounds = 0;
    while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000) ++rounds;
    EXPECT_LT(rounds, 100000);
    reader.join();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), kMark);
    const std::string shown = got.substr(0, got.size() - 1);
    if (!stops) {
      EXPECT_EQ(heardAt, 0u);
      EXPECT_TRUE(shown == screen) << shown.size() << " of " << screen.size() << " bytes";
      continue;
    }
    EXPECT_GT(heardAt, 0u);
    EXPECT_LT(heardAt + capacity, screen.size()) << "heard only near the end of the screen";
    EXPECT_LT(shown.size(), heardAt) << "nothing the door held was thrown away";
    EXPECT_TRUE(shown == screen.substr(0, shown.size())) << "a gap or a change in the screen";
  }
}

TEST_F(FossilLinuxTest, TransmitWaitingForAFullLineReturnsWhenThePeerHangsUp) {
  int caller = -1;
  int waits = 0;
  options.onTransmitWait = [&] {
    if (++waits == 1) {
      close(caller);
      Forget(caller);
    }
  };
  caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  FillSocket(doorFd);
  // More than the buffer: must wait, then give up.
  Send(kCom1, std::string(fossil_io::TransmitQueue::kCapacity + 2000, 'x'));
  EXPECT_EQ(waits, 1);  // woken by the hang-up, not by a timeout or a spin
  EXPECT_FALSE(Carrier(kCom1));
}

TEST_F(FossilLinuxTest, TransmitWaitingForAFullLineReturnsOnAStopSignal) {
  int waits = 0;
  options.onTransmitWait = [&] {
    if (++waits == 1) RaiseStopSignalForTest(SIGTERM);
  };
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  size_t filled = FillSocket(doorFd);
  Send(kCom1, std::string(fossil_io::TransmitQueue::kCapacity + 2000, 'x'));
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(Carrier(kCom1));  // SIGTERM is no hang-up: the line is still there
  ClearStopSignal();
  // What did fit in the buffer still reaches the caller once the line moves again.
  const size_t expected = filled + fossil_io::TransmitQueue::kCapacity;
  std::string got;
  std::thread reader([&] { got = ReadCount(caller, expected); });
  Driver().Flush(kCom1);  // the drain at exit
  int rounds = 0;
  while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000) ++rounds;
  reader.join();
  EXPECT_EQ(got, std::string(filled, '.') + std::string(fossil_io::TransmitQueue::kCapacity, 'x'));
}

TEST_F(FossilLinuxTest, SighupDropsCarrierUntilTheNextInit) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_TRUE(Carrier(kCom1));
  RaiseStopSignalForTest(SIGHUP);
  EXPECT_FALSE(Carrier(kCom1));
  SendLikeTheKit(kCom1, "lost");
  Send(kCom1, "lost too");
  EXPECT_EQ(Driver().Receive(kCom1), 0);
  ClearStopSignal();
  EXPECT_FALSE(Carrier(kCom1));  // stays lost
  EXPECT_EQ(ReadNow(caller), "");
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_TRUE(Carrier(kCom1));
  SendLikeTheKit(kCom1, "again");
  KitPoll(kCom1);
  EXPECT_EQ(ReadNow(caller), "again");
}

TEST_F(FossilLinuxTest, ReceiveNeverHangsANode) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  RaiseStopSignalForTest(SIGTERM);
  EXPECT_EQ(Driver().Receive(kCom1), 0);
  ClearStopSignal();
  WriteAll(caller, "k");
  EXPECT_EQ(Driver().Receive(kCom1), 'k');
  close(caller);
  Forget(caller);
  EXPECT_EQ(Driver().Receive(kCom1), 0);
}

void IgnoreSignal(int) {}

TEST_F(FossilLinuxTest, ReceiveWaitsThroughInterruptingSignals) {
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: every signal cuts the wait short
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  pthread_t door = pthread_self();
  std::atomic<bool> done{false};
  std::thread pest([&] {
    for (int i = 0; i < 50 && !done; ++i) {
      pthread_kill(door, SIGUSR1);
      usleep(2000);
    }
    WriteAll(caller, "!");
  });
  uint8_t got = Driver().Receive(kCom1);
  done = true;
  pest.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(got, '!');
}

TEST(FossilIo, SystemCallsAreMadeAgainAfterEintr) {
  int calls = 0;
  auto result = fossil_io::RetryOnEintr([&] {
    if (++calls < 3) {
      errno = EINTR;
      return -1;
    }
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, 3);
  calls = 0;
  result = fossil_io::RetryOnEintr([&] {
    ++calls;
    errno = EAGAIN;
    return -1;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(calls, 1);
}

TEST_F(FossilLinuxTest, PurgeThrowsAwayWhatTheLineHasNotTaken) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  size_t filled = FillSocket(doorFd);
  SendLikeTheKit(kCom1, "stale text");
  EXPECT_EQ(Driver().Status(kCom1) & kFossilTransmitterEmpty, 0);
  Driver().PurgeOutput(kCom1);
  EXPECT_EQ(Driver().Status(kCom1) & kFossilTransmitterEmpty, kFossilTransmitterEmpty);
  std::string got = ReadCount(caller, filled);
  SendLikeTheKit(kCom1, "fresh");
  KitPoll(kCom1);
  got += ReadNow(caller);
  EXPECT_EQ(got, std::string(filled, '.') + "fresh");
}

TEST_F(FossilLinuxTest, PollSetWakesForInputAndForPendingOutput) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  auto events = [&]() {
    std::vector<pollfd> set;
    Driver().AddPollFds(set);
    short mine = 0;
    for (const pollfd& p : set)
      if (p.fd == doorFd) mine |= p.events;
    return mine;
  };
  EXPECT_EQ(events(), POLLIN);

  // Output the line cannot take yet: the door wants to wake when it can.
  size_t filled = FillSocket(doorFd);
  SendLikeTheKit(kCom1, "later");
  EXPECT_EQ(events(), POLLIN | POLLOUT);
  std::string got = ReadCount(caller, filled);
  EXPECT_EQ(events(), POLLIN);  // going to sleep pushed the output out
  got += ReadNow(caller);
  EXPECT_EQ(got.substr(filled), "later");

  // Bytes already in the receive buffer: the poll set is ready at once.
  WriteAll(caller, "ab");
  EXPECT_EQ(Driver().Receive(kCom1), 'a');
  ASSERT_EQ(ReadNow(doorFd), "");  // the socket itself holds nothing more
  std::vector<pollfd> set;
  Driver().AddPollFds(set);
  EXPECT_GT(poll(set.data(), set.size(), 0), 0);
  EXPECT_EQ(Driver().Receive(kCom1), 'b');

  // A line that is gone is left out, or a sleeping door would spin on its end of file.
  close(caller);
  Forget(caller);
  EXPECT_FALSE(Carrier(kCom1));
  set.clear();
  Driver().AddPollFds(set);
  EXPECT_TRUE(set.empty());
}

TEST_F(FossilLinuxTest, TransmitterEmptyWaitsForTheLine) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_EQ(Driver().Status(kCom1) & kFossilTransmitterEmpty, kFossilTransmitterEmpty);
  size_t filled = FillSocket(doorFd);
  SendLikeTheKit(kCom1, "end");
  // The drain at exit: the kit says it waits, then asks Status until the transmitter is
  // empty, with the caller reading.
  std::thread reader([&] { EXPECT_EQ(ReadCount(caller, filled + 3).size(), filled + 3); });
  Driver().Flush(kCom1);
  int rounds = 0;
  while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000) ++rounds;
  reader.join();
  EXPECT_LT(rounds, 100000);
}

TEST_F(FossilLinuxTest, DrainGivesUpOnAStuckLineOnceTheDoorIsToldToEnd) {
  CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  FillSocket(doorFd);
  SendLikeTheKit(kCom1, "never read");
  RaiseStopSignalForTest(SIGTERM);
  Driver().Flush(kCom1);
  int rounds = 0;
  while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000) ++rounds;
  EXPECT_LT(rounds, 100000);
  EXPECT_TRUE(Carrier(kCom1));
}

TEST_F(FossilLinuxTest, InitOnAnOpenPortKeepsTheLine) {
  const LoopbackPort port = BindLoopback();
  int listener = Keep(port.fd);
  ASSERT_GE(listener, 0);
  // By address: a minimal root without /etc/hosts knows no "localhost".
  Configure(kCom1, port.Setting() + ",telnet");
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  int caller = Keep(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(caller, 0);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  pollfd another{listener, POLLIN, 0};
  EXPECT_EQ(poll(&another, 1, 0), 0);  // no second connection was made

  SendLikeTheKit(kCom1,
                 "\xff"
                 "Hi");
  KitPoll(kCom1);
  EXPECT_EQ(Visible(ReadCount(caller, 4)), Visible("\xff\xff"
                                                   "Hi"));
  WriteAll(caller, std::string("\xff\xfb\x01"
                               "ok",
                               5));
  EXPECT_EQ(ReceiveCount(kCom1, 2), "ok");
}

// The door releases the line around a program it runs and takes it again afterwards:
// whatever the kind of line, the caller is still there, and what they typed meanwhile
// arrives. A loopback connection in particular is not closed, which the host would take
// for the door's end.
TEST_F(FossilLinuxTest, ReleasingALineKeepsTheCallerForTheNextInit) {
  struct Case {
    const char* what;
    std::function<int(FossilLinuxTest&)> makeLine;  // returns the caller's end
  };
  int listener = -1;
  const Case cases[] = {
      {"socket", [](FossilLinuxTest& t) { return t.CallerOnSocket(kCom1); }},
      {"pty", [](FossilLinuxTest& t) { return t.CallerOnPty(kCom1); }},
      {"pty as a serial device",
       [](FossilLinuxTest& t) { return t.CallerOnPty(kCom1, "serial:"); }},
      {"stdio on a socket",
       [](FossilLinuxTest& t) {
         int caller = t.CallerOnSocket(kCom1);
         t.options.stdinFd = t.options.stdoutFd = t.doorFd;
         t.Configure(kCom1, "stdio");
         return caller;
       }},
      {"loopback port",
       [&listener](FossilLinuxTest& t) {
         const LoopbackPort port = BindLoopback();
         listener = t.Keep(port.fd);
         EXPECT_GE(listener, 0);
         t.Configure(kCom1, port.Setting());
         EXPECT_EQ(t.Driver().Init(kCom1), kFossilSignature);
         int caller = t.Keep(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
         t.doorFd = -1;
         return caller;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.reset();
    doorFd = -1;
    listener = -1;
    int caller = c.makeLine(*this);
    if (doorFd >= 0 && isatty(doorFd)) {
      // The host's own mode of the line, which it has while the door lets go of it,
      // echoes nothing: the caller's keys stay for the door.
      termios t{};
      ASSERT_EQ(tcgetattr(doorFd, &t), 0);
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ASSERT_EQ(tcsetattr(doorFd, TCSANOW, &t), 0);
    }
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    SendLikeTheKit(kCom1, "before");
    Driver().Deinit(kCom1);
    EXPECT_EQ(ReadCount(caller, 6), "before");
    pollfd end{caller, POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 50), 0);  // no end of the line, and nothing else either
    if (doorFd >= 0) {
      EXPECT_TRUE(IsOpen(doorFd));
    }
    EXPECT_EQ(Driver().Status(kCom1), 0);  // a released port answers nothing
    WriteAll(caller, "typed meanwhile");

    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    EXPECT_TRUE(Carrier(kCom1));
    EXPECT_EQ(ReceiveCount(kCom1, 15), "typed meanwhile");
    SendLikeTheKit(kCom1, "after");
    KitPoll(kCom1);
    EXPECT_EQ(ReadCount(caller, 5), "after");
    if (listener >= 0) {
      pollfd another{listener, POLLIN, 0};
      EXPECT_EQ(poll(&another, 1, 0), 0);  // the same connection, no second one
    }
  }
  // The driver's end closes a loopback connection it kept.
  driver.reset();
}

TEST_F(FossilLinuxTest, TerminalLineIsRawWhileTheDoorRunsAndRestoredAfter) {
  struct Case {
    const char* prefix;
    bool stdio;
  };
  for (const Case& c : {Case{"fd:", false}, Case{"serial:", false}, Case{"", true}}) {
    SCOPED_TRACE(c.stdio ? "stdio" : c.prefix);
    driver.reset();
    int caller = CallerOnPty(kCom1, c.stdio ? "fd:" : c.prefix);
    if (c.stdio) {
      options.stdinFd = options.stdoutFd = doorFd;
      Configure(kCom1, "stdio");
    }
    termios before{};
    ASSERT_EQ(tcgetattr(doorFd, &before), 0);
    ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
    termios during{};
    ASSERT_EQ(tcgetattr(doorFd, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);

    // The caller's Enter and Ctrl-S arrive as they are, nothing is echoed, and a line
    // end goes out without translation.
    WriteAll(caller, "a\r\x13");
    EXPECT_EQ(Visible(ReceiveCount(kCom1, 3)), Visible("a\r\x13"));
    SendLikeTheKit(kCom1, "x\ny");
    KitPoll(kCom1);
    EXPECT_EQ(Visible(ReadCount(caller, 3)), Visible("x\ny"));
    int rounds = 0;
    while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 1000) ++rounds;
    EXPECT_LT(rounds, 1000);

    Driver().Deinit(kCom1);
    termios after{};
    ASSERT_EQ(tcgetattr(doorFd, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(IsOpen(doorFd));
  }
}

TEST_F(FossilLinuxTest, StdioOnPipes) {
  int in[2], out[2];
  ASSERT_TRUE(StdioOnPipes(in, out));
  Configure(kCom3, " stdio ");
  ASSERT_EQ(Driver().Init(kCom3), kFossilSignature);
  WriteAll(in[1], "key");
  EXPECT_EQ(ReceiveReady(kCom3), "key");
  SendLikeTheKit(kCom3, "screen");
  KitPoll(kCom3);
  EXPECT_EQ(ReadNow(out[0]), "screen");
  Driver().Deinit(kCom3);
  EXPECT_TRUE(IsOpen(in[0]));
  EXPECT_TRUE(IsOpen(out[1]));
  // The host's pipes were left blocking, as it handed them over.
  EXPECT_EQ(fcntl(in[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(out[1], F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(FossilLinuxTest, BlockWriteTakesWhatTheBufferHoldsAndNothingOnceCarrierIsGone) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  size_t filled = FillSocket(doorFd);
  const size_t capacity = fossil_io::TransmitQueue::kCapacity;
  const std::string run(capacity + 500, 'r');
  const auto* bytes = reinterpret_cast<const uint8_t*>(run.data());
  // The line takes nothing: the run is taken as far as the buffer reaches, without waiting.
  EXPECT_EQ(Driver().TransmitBlock(kCom1, bytes, run.size()), capacity);
  EXPECT_EQ(Driver().TransmitBlock(kCom1, bytes, run.size()), 0u);
  // What was taken reaches the caller once the kit waits for it to drain.
  std::string got;
  std::thread reader([&] { got = ReadCount(caller, filled + capacity); });
  Driver().Flush(kCom1);
  int rounds = 0;
  while ((Driver().Status(kCom1) & kFossilTransmitterEmpty) == 0 && rounds < 100000) ++rounds;
  reader.join();
  EXPECT_TRUE(got == std::string(filled, '.') + std::string(capacity, 'r'))
      << got.size() << " bytes";

  // A telnet line doubles 255 within the run.
  driver.reset();
  caller = CallerOnSocket(kCom2, ",telnet");
  ASSERT_EQ(Driver().Init(kCom2), kFossilSignature);
  const std::string withIac(
      "a\xff"
      "b",
      3);
  EXPECT_EQ(Driver().TransmitBlock(kCom2, reinterpret_cast<const uint8_t*>(withIac.data()), 3), 3u);
  KitPoll(kCom2);
  EXPECT_EQ(Visible(ReadCount(caller, 4)), Visible("a\xff\xff"
                                                   "b"));

  // Once the caller is gone the whole run is taken and dropped, and nothing waits.
  close(caller);
  Forget(caller);
  EXPECT_FALSE(Carrier(kCom2));
  EXPECT_EQ(Driver().TransmitBlock(kCom2, bytes, run.size()), run.size());
  EXPECT_EQ(Driver().Status(kCom2) & kFossilTransmitterEmpty, kFossilTransmitterEmpty);
}

TEST_F(FossilLinuxTest, WhatTheSleepSawDecidesTheNextRead) {
  int caller = CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  std::vector<pollfd> set;
  Driver().AddPollFds(set);
  ASSERT_EQ(set.size(), 1u);
  WriteAll(caller, "k");
  ASSERT_EQ(poll(set.data(), set.size(), 1000), 1);
  Driver().PollResult(set.data(), set.size());
  EXPECT_EQ(Driver().Status(kCom1) & kFossilDataReady, kFossilDataReady);
  EXPECT_EQ(Driver().Receive(kCom1), 'k');

  // A sleep that saw nothing is taken at its word by the next look, and the one after
  // looks at the line again.
  set.clear();
  Driver().AddPollFds(set);
  ASSERT_EQ(poll(set.data(), set.size(), 0), 0);
  Driver().PollResult(set.data(), set.size());
  WriteAll(caller, "j");
  EXPECT_EQ(Driver().Status(kCom1) & kFossilDataReady, 0);
  EXPECT_EQ(Driver().Status(kCom1) & kFossilDataReady, kFossilDataReady);
  EXPECT_EQ(Driver().Receive(kCom1), 'j');
}

TEST_F(FossilLinuxTest, TheSleepWatchesExactlyTheOpenPortsAsTheyOpenAndClose) {
  // Ports opened and closed in any order, the first and the last of the range among them:
  // every sleep watches each open line once and none that was let go.
  constexpr uint16_t kCom99 = 98;
  int fdOf[kCom99 + 1] = {};
  int callerOf[kCom99 + 1] = {};
  for (uint16_t port : {kCom3, kCom99, kCom1}) {
    callerOf[port] = CallerOnSocket(port);
    fdOf[port] = doorFd;
  }
  auto watched = [&]() {
    std::vector<pollfd> set;
    Driver().AddPollFds(set);
    std::vector<int> seen;
    for (const pollfd& p : set) seen.push_back(p.fd);
    return seen;
  };
  using Fds = std::vector<int>;
  EXPECT_EQ(watched(), Fds{});
  ASSERT_EQ(Driver().Init(kCom99), kFossilSignature);
  EXPECT_EQ(watched(), (Fds{fdOf[kCom99]}));
  ASSERT_EQ(Driver().Init(kCom3), kFossilSignature);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  EXPECT_EQ(watched(), (Fds{fdOf[kCom1], fdOf[kCom3], fdOf[kCom99]}));
  Driver().Deinit(kCom3);
  EXPECT_EQ(watched(), (Fds{fdOf[kCom1], fdOf[kCom99]}));
  Driver().Deinit(kCom1);
  Driver().Deinit(kCom99);
  EXPECT_EQ(watched(), Fds{});
  EXPECT_TRUE(Driver().HangUpWakesSleep());
  ASSERT_EQ(Driver().Init(kCom3), kFossilSignature);  // the same line taken up again
  EXPECT_EQ(watched(), (Fds{fdOf[kCom3]}));

  // What the sleep saw reaches the port it was seen on.
  std::vector<pollfd> set;
  Driver().AddPollFds(set);
  ASSERT_EQ(set.size(), 1u);
  WriteAll(callerOf[kCom3], "k");
  ASSERT_EQ(poll(set.data(), set.size(), 1000), 1);
  Driver().PollResult(set.data(), set.size());
  EXPECT_EQ(Driver().Status(kCom3) & kFossilDataReady, kFossilDataReady);
  EXPECT_EQ(Driver().Receive(kCom3), 'k');
}

TEST_F(FossilLinuxTest, OnlyAModemsCarrierKeepsASleepingDoorWakingEveryTick) {
  CallerOnSocket(kCom1);
  ASSERT_EQ(Driver().Init(kCom1), kFossilSignature);
  CallerOnPty(kCom2, "serial:");  // a pty has no modem lines: its end is seen by poll
  ASSERT_EQ(Driver().Init(kCom2), kFossilSignature);
  EXPECT_TRUE(Driver().HangUpWakesSleep());
}

TEST_F(FossilLinuxTest, StdioIsNoticedInAnyPortSetting) {
  EXPECT_FALSE(FossilUsesStdio());
  Configure(kCom1, "fd:3");
  Configure(kCom2, "stdio:bad");
  EXPECT_FALSE(FossilUsesStdio());
  for (uint16_t port : {uint16_t{3}, uint16_t{7}, uint16_t{98}}) {
    ClearSettings();
    Configure(port, " Stdio,telnet");
    EXPECT_TRUE(FossilUsesStdio()) << port;
  }
}

TEST_F(FossilLinuxTest, APortOnTheSysopsTerminalIsNoticedBeforeItOpens) {
  int master = -1, tty = -1;
  ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(tty);
  int other = Keep(open(ttyname(tty), O_RDWR | O_NOCTTY | O_CLOEXEC));  // the same line again
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Keep(pair[0]);
  Keep(pair[1]);
  struct Case {
    std::string setting;
    bool onTerminal;
  } cases[] = {
      {"fd:" + std::to_string(other), true},
      {"fd:" + std::to_string(other) + ",telnet", true},
      {std::string("serial:") + ttyname(tty), true},
      {"stdio", true},
      {"fd:" + std::to_string(pair[0]), false},
      {"fd:900", false},
      {"serial:/dev/null", false},
      {"tcp:127.0.0.1:9", false},
  };
  EXPECT_FALSE(FossilMayUseTerminal(tty));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ClearSettings();
    Configure(kCom2, c.setting);
    EXPECT_EQ(FossilMayUseTerminal(tty), c.onTerminal);
  }
}

}  // namespace
}  // namespace zuro
