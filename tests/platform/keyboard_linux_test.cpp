/*
 * Checks the path from terminal bytes to PC keys, first in KeyDecoder alone and then through
 * LinuxKeyboard reading a descriptor. The decoder queues finished keys and holds an unfinished
 * sequence until more bytes complete it or Timeout settles it. The keyboard tests use a pipe as
 * the terminal and cover polling, single reads, the wait after a lone ESC, and the ends of input:
 * a stop request, a hang-up and a missing descriptor. In those last three ReadKey must return 13
 * instead of waiting for ever.
 */
#include "platform/keyboard_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/program_end.h"
#include "tests/support/fakes.h"

namespace zuro {
namespace {

// An extended key is two bytes, a zero and then the scan code, so Up is 00 48. The count
// constructor is what keeps the zero in the string.
std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Takes only finished keys. A sequence still held stays in the decoder, so a caller that wants it
// settled calls Timeout first.
std::string Drain(KeyDecoder& d) {
  std::string keys;
  while (d.HasKey()) keys.push_back(static_cast<char>(d.TakeKey()));
  return keys;
}

// Whole, then byte by byte: a terminal's sequence may arrive split anywhere.
std::string Decode(const std::string& bytes, bool byteByByte) {
  KeyDecoder d;
  if (byteByByte) {
    for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  } else {
    d.Feed(bytes);
  }
  // Stands for the wait running out. Without it a lone ESC, or a bare ESC [ that could still grow
  // into a sequence, would stay held and yield no key.
  d.Timeout();
  return Drain(d);
}

// Writes keys as hex so that zeros and control bytes can be read in a failure message. The
// unsigned char matters: a negative char would be widened and print as FFFFFFFE instead of FE.
std::string Shown(const std::string& keys) {
  std::string out;
  char buf[8];
  for (unsigned char c : keys) {
    snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

struct KeyCase {
  const char* what;
  std::string bytes;
  std::string keys;
};

// Different terminals' forms of one key must give the same scan code, as with the three for F1. In
// "1;3A" the second number is the modifier: 2 for Shift, 3 for Alt, 5 for Ctrl. A modified key
// without a code of its own falls back to the plain one, so Shift-Up is Up. Broken, unknown or
// unwanted sequences give nothing rather than stray letters, but ESC before a key with no Alt form
// gives both keys. UTF-8 text becomes a code page byte, or nothing if the page lacks the
// character.
const KeyCase kCases[] = {
    {"ordinary text", "abc Z", "abc Z"},
    {"Enter", "\r", "\r"},
    {"Backspace as DEL", "\x7f", "\x08"},
    {"Backspace as BS", "\x08", "\x08"},
    {"Ctrl-C is a key", "\x03", "\x03"},
    {"Ctrl-@", std::string(1, '\0'), Ext(0x03)},
    {"F1 xterm", "\x1bOP", Ext(0x3B)},
    {"F2 xterm", "\x1bOQ", Ext(0x3C)},
    {"F3 xterm", "\x1bOR", Ext(0x3D)},
    {"F4 xterm", "\x1bOS", Ext(0x3E)},
    {"F1 vt", "\x1b[11~", Ext(0x3B)},
    {"F4 vt", "\x1b[14~", Ext(0x3E)},
    {"F5", "\x1b[15~", Ext(0x3F)},
    {"F6", "\x1b[17~", Ext(0x40)},
    {"F7", "\x1b[18~", Ext(0x41)},
    {"F8", "\x1b[19~", Ext(0x42)},
    {"F9", "\x1b[20~", Ext(0x43)},
    {"F10", "\x1b[21~", Ext(0x44)},
    {"F11", "\x1b[23~", Ext(0x85)},
    {"F12", "\x1b[24~", Ext(0x86)},
    {"F1 linux", "\x1b[[A", Ext(0x3B)},
    {"F3 linux", "\x1b[[C", Ext(0x3D)},
    {"F5 linux", "\x1b[[E", Ext(0x3F)},
    {"Alt-F1", "\x1b[1;3P", Ext(0x68)},
    {"Alt-F2", "\x1b[1;3Q", Ext(0x69)},
    {"Alt-F3", "\x1b[1;3R", Ext(0x6A)},
    {"Alt-F4", "\x1b[1;3S", Ext(0x6B)},
    {"Alt-F5", "\x1b[15;3~", Ext(0x6C)},
    {"Alt-F6", "\x1b[17;3~", Ext(0x6D)},
    {"Alt-F9", "\x1b[20;3~", Ext(0x70)},
    {"Alt-F10", "\x1b[21;3~", Ext(0x71)},
    {"Alt-F1 rxvt", "\x1b\x1b[11~", Ext(0x68)},
    {"Alt-F1 old SS3 modifier", "\x1bO3P", Ext(0x68)},
    {"Shift-F1", "\x1b[1;2P", Ext(0x54)},
    {"Shift-F3 linux", "\x1b[25~", Ext(0x56)},
    {"Ctrl-F10", "\x1b[21;5~", Ext(0x67)},
    {"Alt-Q", "\x1bq", Ext(0x10)},
    {"Alt-W", "\x1bw", Ext(0x11)},
    {"Alt-Q with Shift", "\x1bQ", Ext(0x10)},
    {"Alt-H", "\x1bh", Ext(0x23)},
    {"Alt-J", "\x1bj", Ext(0x24)},
    {"Alt-L", "\x1bl", Ext(0x26)},
    {"Alt-N", "\x1bn", Ext(0x31)},
    {"Alt-S", "\x1bs", Ext(0x1F)},
    {"Alt-G", "\x1bg", Ext(0x22)},
    {"Alt-M", "\x1bm", Ext(0x32)},
    {"Alt-O", "\x1bo", Ext(0x18)},
    {"Alt-O with Shift, alone", "\x1bO", Ext(0x18)},
    {"Alt-[ alone", "\x1b[", Ext(0x1A)},
    {"Alt-1",
     "\x1b"
     "1",
     Ext(0x78)},
    {"Alt-0",
     "\x1b"
     "0",
     Ext(0x81)},
    {"Alt-Backspace", "\x1b\x7f", Ext(0x0E)},
    {"Up", "\x1b[A", Ext(0x48)},
    {"Down", "\x1b[B", Ext(0x50)},
    {"Left", "\x1b[D", Ext(0x4B)},
    {"Right", "\x1b[C", Ext(0x4D)},
    {"Up application mode", "\x1bOA", Ext(0x48)},
    {"Left application mode", "\x1bOD", Ext(0x4B)},
    {"Home", "\x1b[H", Ext(0x47)},
    {"Home vt", "\x1b[1~", Ext(0x47)},
    {"Home rxvt", "\x1b[7~", Ext(0x47)},
    {"Home application mode", "\x1bOH", Ext(0x47)},
    {"End", "\x1b[F", Ext(0x4F)},
    {"End vt", "\x1b[4~", Ext(0x4F)},
    {"PgUp", "\x1b[5~", Ext(0x49)},
    {"PgDn", "\x1b[6~", Ext(0x51)},
    {"Ins", "\x1b[2~", Ext(0x52)},
    {"Del", "\x1b[3~", Ext(0x53)},
    {"Ctrl-Left", "\x1b[1;5D", Ext(0x73)},
    {"Ctrl-Right", "\x1b[1;5C", Ext(0x74)},
    {"Alt-Up", "\x1b[1;3A", Ext(0x98)},
    {"Alt-Up rxvt", "\x1b\x1b[A", Ext(0x98)},
    {"Shift-Up is Up", "\x1b[1;2A", Ext(0x48)},
    {"Ctrl-Del rxvt", "\x1b[3^", Ext(0x93)},
    {"Ctrl-Left rxvt", "\x1bOd", Ext(0x73)},
    {"Shift-Tab", "\x1b[Z", Ext(0x0F)},
    {"keypad Enter", "\x1bOM", "\r"},
    {"keypad digits and signs", "\x1bOp\x1bOy\x1bOk", "09+"},
    {"lone ESC after the wait", "\x1b", "\x1b"},
    {"two ESCs", "\x1b\x1b", "\x1b\x1b"},
    {"three ESCs", "\x1b\x1b\x1b", "\x1b\x1b\x1b"},
    {"ESC then a key with no Alt form", "\x1b!", "\x1b!"},
    {"ESC then a control key", "\x1b\x03", "\x1b\x03"},
    {"keys around a sequence", "a\x1b[Ab", "a" + Ext(0x48) + "b"},
    {"a sequence cut off by another", "\x1b[1\x1b[B", Ext(0x50)},
    {"UTF-8 e acute", "\xc3\xa9", "\x82"},
    {"UTF-8 block", "\xe2\x96\xa0", "\xfe"},
    {"UTF-8 box corner", "\xe2\x95\x94", "\xc9"},
    {"UTF-8 not in the code page", "\xe2\x82\xac", ""},
    {"UTF-8 smiley is no control key", "\xe2\x98\xba", ""},
    {"UTF-8 cut short",
     "\xc3"
     "a",
     "a"},
    {"UTF-8 overlong", "\xe0\x81\x81", ""},
    {"stray bytes", "\xff\x80", ""},
    {"mouse report", "\x1b[<0;10;5M", ""},
    {"focus events", "\x1b[I\x1b[O", ""},
    {"paste marks around text", "\x1b[200~hi\x1b[201~", "hi"},
    {"too many parameters", "\x1b[1;2;3;4;5;6A", ""},
    {"a huge number", "\x1b[" + std::string(100, '9') + "~", ""},
    {"an unknown final", "\x1b[1;3X", ""},
    {"linux fragment", "\x1b[[", ""},
};

TEST(KeyDecoderTest, TerminalBytesBecomePcKeys) {
  for (const KeyCase& c : kCases) {
    // Both runs are held against the table rather than against each other, so an error they share
    // still shows.
    EXPECT_EQ(Shown(Decode(c.bytes, false)), Shown(c.keys)) << c.what;
    EXPECT_EQ(Shown(Decode(c.bytes, true)), Shown(c.keys)) << c.what << ", byte by byte";
  }
}

TEST(KeyDecoderTest, APartialSequenceIsHeldUntilItEndsOrTheWaitIsOver) {
  KeyDecoder d;
  // ESC may be a key or the start of a sequence, so it is held and not yet offered as a key.
  d.Feed(0x1b);
  EXPECT_TRUE(d.Holding());
  EXPECT_FALSE(d.HasKey());
  d.Feed('[');
  d.Feed('1');
  EXPECT_TRUE(d.Holding());
  EXPECT_FALSE(d.HasKey());
  d.Feed('~');
  EXPECT_FALSE(d.Holding());
  // ESC [ 1 ~ is Home and must come out as one extended key, with none of its bytes left over as
  // text.
  EXPECT_EQ(Shown(Drain(d)), Shown(Ext(0x47)));
  d.Feed('x');
  EXPECT_FALSE(d.Holding());
  d.Timeout();  // nothing held: nothing happens
  EXPECT_EQ(Drain(d), "x");
}

// The keyboard under test reads fds_[0], and Type plays the terminal by writing to fds_[1].
class PipeKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking ends let a read from an empty pipe return at once, so a poll for keys cannot
    // hang the test.
    ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
    // A stop request outlives the keyboard object, so it is cleared before and after each test;
    // one left over would end the next test's wait early.
    ClearStopSignal();
  }
  void TearDown() override {
    // A test that closes an end itself sets it to -1. Closing the old number again could hit a
    // descriptor opened since.
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    ClearStopSignal();
  }
  void Type(const std::string& bytes) {
    // The write does not block, so the text has to fit in the pipe or the count falls short. A
    // failed ASSERT leaves only this helper, and the test goes on.
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds_[2] = {-1, -1};
};

TEST_F(PipeKeyboardTest, KeysComeOneReadAtATimeAsTheBiosGivesThem) {
  test::NullScreenView view;
  LinuxKeyboard keyboard(fds_[0], &view);
  EXPECT_FALSE(keyboard.KeyPressed());
  Type("a\x1b[A\x1bOP");
  EXPECT_TRUE(keyboard.KeyPressed());
  EXPECT_GT(view.refreshes, 0);  // the poll keeps the sysop's mirror up to date
  std::string keys;
  // Five reads for three keys: one for the letter and two each for Up and F1. KeyPressed must then
  // be false, which shows that no byte was left behind.
  for (int i = 0; i < 5; ++i) keys.push_back(static_cast<char>(keyboard.ReadKey()));
  EXPECT_EQ(Shown(keys), Shown("a" + Ext(0x48) + Ext(0x3B)));
  EXPECT_FALSE(keyboard.KeyPressed());
}

TEST_F(PipeKeyboardTest, ALoneEscapeArrivesAfterTheWait) {
  LinuxKeyboard keyboard(fds_[0], nullptr);
  Type("\x1b");
  // Nothing calls Timeout here: ReadKey itself has to let the wait run out and then deliver the
  // held ESC.
  EXPECT_EQ(keyboard.ReadKey(), 27);
  Type("\x1b[B");
  // The first half of an extended key reads as 0, and the next call returns its scan code.
  EXPECT_EQ(keyboard.ReadKey(), 0);
  EXPECT_EQ(keyboard.ReadKey(), 0x50);
}

TEST_F(PipeKeyboardTest, OffersItsDescriptorToWakeASleepingDoor) {
  LinuxKeyboard keyboard(fds_[0], nullptr);
  std::vector<pollfd> fds;
  keyboard.AddPollFds(fds);
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, fds_[0]);
  EXPECT_EQ(fds[0].events, POLLIN);
}

TEST_F(PipeKeyboardTest, AStopRequestEndsTheWaitForAKey) {
  LinuxKeyboard keyboard(fds_[0], nullptr);
  // Raised before the read and with nothing typed, so only the stop request can make ReadKey
  // return.
  RaiseStopSignalForTest(SIGHUP);
  EXPECT_EQ(keyboard.ReadKey(), 13);
}

TEST_F(PipeKeyboardTest, ATerminalThatHangsUpLeavesAnEmptyKeyboard) {
  LinuxKeyboard keyboard(fds_[0], nullptr);
  // With the only write end closed, the read end reports end of file, which is how a hang-up looks
  // here.
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_FALSE(keyboard.KeyPressed());
  std::vector<pollfd> fds;
  keyboard.AddPollFds(fds);
  EXPECT_TRUE(fds.empty());  // no descriptor that would wake the door for ever
  EXPECT_EQ(keyboard.ReadKey(), 13);
}

TEST(HeadlessKeyboardTest, NeverHasAKeyAndNeverHangs) {
  // Cleared so that the 13 below comes from the missing descriptor and not from an earlier stop
  // request.
  ClearStopSignal();
  LinuxKeyboard keyboard(-1, nullptr);
  EXPECT_FALSE(keyboard.KeyPressed());
  std::vector<pollfd> fds;
  keyboard.AddPollFds(fds);
  EXPECT_TRUE(fds.empty());
  EXPECT_EQ(keyboard.ReadKey(), 13);
  // Read a second time to show that the answer stays the same and the first call uses nothing up.
  EXPECT_EQ(keyboard.ReadKey(), 13);
}

}  // namespace
}  // namespace zuro
