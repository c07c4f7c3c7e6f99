/*
 * Checks the sysop's hotkeys from a simulated keyboard: what each press does to the caller's
 * record, the status rows, the driver calls and the run of the door. A test picks a remote or a
 * local call, then either sends an extended key through the poll, which also exercises the binding
 * table, or calls a handler directly. Keys that end the door run under EndCode, whose result the
 * test compares. Handlers that ask a question read their answer from the same key queue, and a
 * hook on the empty queue lets a test look at the prompt before it answers.
 */
#include "kit/hotkeys.h"
#include "kit/console/external_programs.h"
#include "kit/macros.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "kit/session/host_config.h"
#include "kit/util/strings.h"
#include "platform/program_end.h"
#include "tests/kit/console/console_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class HotkeysTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    BindDefaultHotkeys();
  }
  // The sysop presses the extended key with this scan code; the poll runs its handler.
  void Press(uint8_t scan) {
    keyboard.TypeExtended(scan);
    DoorPoll();
  }
  // For handlers that end the door and so do not return. The key is queued first because the
  // lambda captures nothing and just runs the poll; the result is the exit code.
  int PressEnds(uint8_t scan) {
    keyboard.TypeExtended(scan);
    return EndCode([] { DoorPoll(); });
  }
  uint16_t TimeLeft() { return Get(Rec(), exitinfo::TimeLeft); }
  int16_t Elapsed() { return Get(Rec(), exitinfo::Elapsed); }
  // Counts the driver calls that lower DTR: a 'd' call with argument 0. A 'd' call with another
  // argument raises the line and adds nothing.
  size_t DtrDrops() {
    size_t n = 0;
    for (const FossilCall& c : fossil.calls) n += c.fn == 'd' && c.arg == 0;
    return n;
  }
  // The status rows as the sysop sees them when the handler first waits for a key,
  // then the keys that answer it.
  void AnswerWhenAsked(const std::string& keys) {
    // The keys are captured by value because the hook runs after this method has returned. The
    // rows must be copied before the keys are queued, since the answer makes the handler repaint
    // them.
    keyboard.onEmptyRead = [this, keys] {
      asked23 = ScreenRow(23);
      asked24 = ScreenRow(24);
      keyboard.Type(keys);
      // Makes the hook fire once. It stays the last statement because replacing the hook can
      // destroy the running lambda together with its captured keys.
      keyboard.onEmptyRead = nullptr;
    };
  }
  // Filled by the hook alone, so they stay empty, and fail a comparison with an 80-column row, if
  // the handler never waits for a key.
  std::string asked23, asked24;
};

TEST_F(HotkeysTest, DefaultBindings) {
  const auto& table = Keys().HotkeyTable;
  struct Bound {
    uint8_t scan;
    HotkeyFn handler;
  };
  std::vector<Bound> bound = {{0x10, QuitToBbs},   {0x18, PagingOptions},   {0x1F, ChangeSecurity},
                              {0x22, LineNoise},   {0x23, HangUp},          {0x24, SysopShell},
                              {0x26, LockOutUser}, {0x31, ToggleSysopNext}, {0x48, TimeUp},
                              {0x50, TimeDown}};
  // Alt-F1 to Alt-F10: macros 1 to 10, each key its own.
  for (uint8_t k = 1; k <= 10; ++k) bound.push_back({static_cast<uint8_t>(0x67 + k), MacroKey(k)});
  // Counting the filled slots of the whole table catches a binding that the list lacks: ten single
  // keys and ten macro keys make 20.
  size_t filled = 0;
  for (HotkeyFn f : table) filled += f != nullptr;
  EXPECT_EQ(filled, bound.size());
  for (const Bound& b : bound) {
    EXPECT_NE(b.handler, nullptr) << int(b.scan);
    EXPECT_EQ(table[b.scan], b.handler) << int(b.scan);
  }
  // The table check above calls MacroKey on its expected side too, so it would pass if two macro
  // numbers shared one handler. Comparing each pair once catches that.
  for (size_t i = 0; i < bound.size(); ++i)
    for (size_t j = i + 1; j < bound.size(); ++j) EXPECT_NE(bound[i].handler, bound[j].handler);
  EXPECT_TRUE(Keys().HotkeysEnabled);

  // Binding again empties what a door put in.
  Keys().HotkeyTable[0x25] = QuitToBbs;
  // Slot 0x25 has no default and must become empty, while 0x24 has one and must get it back.
  Keys().HotkeyTable[0x24] = QuitToBbs;
  BindDefaultHotkeys();
  EXPECT_EQ(Keys().HotkeyTable[0x25], nullptr);
  EXPECT_EQ(Keys().HotkeyTable[0x24], SysopShell);
}

TEST_F(HotkeysTest, QuitEndsAtOnce) {
  Remote();
  EXPECT_EQ(PressEnds(0x10), 0);
  EXPECT_EQ(DtrDrops(), 0u);  // the line stays up for the host
}

TEST_F(HotkeysTest, HangUpOnARemoteCallDropsTheLineAndTheTickEndsTheDoor) {
  Remote();
  // On a remote call the handler lowers DTR and returns. The fake's carrier is a separate field
  // that the test clears by hand, and the tick that next sees it gone ends the door.
  Press(0x23);
  EXPECT_EQ(DtrDrops(), 1u);
  fossil.carrier = false;  // the modem hangs up
  EXPECT_EQ(EndCode([] { DoorTick(); }), 0);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Carrier lost."});
}

TEST_F(HotkeysTest, HangUpOnALocalCallEndsTheDoor) {
  Local();
  // With no line to drop there is no later carrier loss to wait for, so the handler itself ends
  // the door.
  EXPECT_EQ(PressEnds(0x23), 0);
  EXPECT_TRUE(fossil.calls.empty());
}

TEST_F(HotkeysTest, SysopNextTogglesAndShowsOnPageOne) {
  Remote();
  // Starting on page 3 makes the jump to page 1 visible.
  ShowStatusLine(3);
  Press(0x31);
  EXPECT_TRUE(Get(Rec(), exitinfo::SysopNext));
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(ScreenRow(24).substr(38, 4), "[SN]");
  Press(0x31);
  EXPECT_FALSE(Get(Rec(), exitinfo::SysopNext));
  // Switching off must write four blanks over the old marker, or "[SN]" would stay on the screen.
  EXPECT_EQ(ScreenRow(24).substr(38, 4), "    ");

  ShowStatusLine(8);
  // Freezing holds the page, not the key: the flag still changes while page 8 stays up.
  Keys().StatusFrozen = true;
  Press(0x31);
  EXPECT_TRUE(Get(Rec(), exitinfo::SysopNext));
  EXPECT_EQ(StatusPage(), 8);
}

TEST_F(HotkeysTest, UpArrowGivesAMinute) {
  Remote();
  ShowStatusLine(3);
  Press(0x48);
  // The call starts with 60 minutes left and 0 elapsed. A gift moves both, to 61 and -1, so their
  // sum stays 60; Elapsed has to be signed for this.
  EXPECT_EQ(TimeLeft(), 61);
  EXPECT_EQ(Elapsed(), -1);
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(ScreenRow(24).substr(22, 10), "61 mins   ");

  ShowStatusLine(3);
  Keys().StatusFrozen = true;
  Press(0x48);
  EXPECT_EQ(TimeLeft(), 62);
  EXPECT_EQ(StatusPage(), 3);
}

TEST_F(HotkeysTest, DownArrowTakesAWholeMinuteAtOnce) {
  Remote();
  ShowStatusLine(3);
  Writable(TickStateOf()).SessionTicks = 500;  // dropped, not carried
  Press(0x50);
  EXPECT_EQ(TimeLeft(), 59);
  EXPECT_EQ(Elapsed(), 1);
  EXPECT_EQ(TickStateOf().SessionTicks, 0);
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(ScreenRow(24).substr(22, 10), "59 mins   ");
}

TEST_F(HotkeysTest, DownArrowOnTheLastMinuteEndsTheSession) {
  Remote();
  // Installed by hand, since these tests do not go through DoorStart, which sets this hook in a
  // real run. The key takes the last minute, 1 to 0, and the session ends with the notice.
  SetMinuteHook(DefaultMinuteHook);
  Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(1));
  EXPECT_EQ(PressEnds(0x50), 0);
  EXPECT_NE(TakeWire().find("Sorry, daily time limit exceeded -- call back tomorrow.\r\n"),
            std::string::npos);
  EXPECT_EQ(TimeLeft(), 0);
}

TEST_F(HotkeysTest, PagingOptionsSetTheNodesPagingState) {
  Remote();
  // H, O and N store 1, 2 and 3, and "h" and "O" show that both cases are taken. In "xn" the
  // unknown key is skipped and the prompt waits on. The last case needs its explicit length of 3,
  // because the leading zero that marks an extended key would otherwise end the string.
  struct Case {
    std::string keys;
    std::string file;
  } cases[] = {
      {"h", "1\r\n"},
      {"O", "2\r\n"},
      {"xn", "3\r\n"},
      {"\x1b", "9\r\n"},                     // ESC changes nothing
      {std::string("\0H\x1b", 3), "9\r\n"},  // the Up arrow is no "H"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.keys));
    // No option writes 9, so a 9 left in the file proves that it was not touched.
    WriteFile("PageStat.RA", "9\r\n");
    ShowStatusLine(1);
    AnswerWhenAsked(c.keys);
    PagingOptions();
    EXPECT_EQ(ReadFile("PageStat.RA"), c.file);
    EXPECT_EQ(Visible(asked23),
              Visible(At("Paging options: Paging Hours/Off/oN. (H/O/N)", 80, "")));
    EXPECT_EQ(asked24, std::string(80, ' '));
    EXPECT_EQ(Attr(0, 23), kTestStatusColour);
    EXPECT_EQ(ScreenRow(23).substr(0, 10), "John Smith");  // the page is back
  }
}

TEST_F(HotkeysTest, PagingOptionsShowTheNewStateOnPageOne) {
  Remote();
  WriteFile("PageStat.RA", "3\r\n");
  ShowStatusLine(1);
  // The marker follows the number in the file: 3 shows ON. After "o" the OFF marker is one
  // character longer, hence 10 columns below instead of 9.
  EXPECT_EQ(ScreenRow(23).substr(58, 9), "[PAGE ON]");
  keyboard.Type("o");
  PagingOptions();
  EXPECT_EQ(ScreenRow(23).substr(58, 10), "[PAGE OFF]");
}

// The sysop's keyboard answers Enter while the host's request to end is pending, and the
// paging prompt takes no Enter: it must give way, not spin, so the poll can end the door.
TEST_F(HotkeysTest, PagingOptionsGiveWayWhenTheHostAsksTheDoorToEnd) {
  Remote();
  WriteFile("PageStat.RA", "9\r\n");
  ShowStatusLine(1);
  int enters = 0;
  keyboard.onEmptyRead = [&] {
    // Past a thousand the prompt is spinning; Esc lets the test go on to fail.
    keyboard.Type(++enters < 1000 ? "\r" : "\x1b");
  };
  RaiseStopSignalForTest(SIGTERM);
  // The stop is already pending when the prompt opens, so it must return before its first keyboard
  // read. That leaves the hook uncalled and the file as it was, and the next poll ends the door
  // with 0.
  PagingOptions();
  EXPECT_EQ(enters, 0);
  EXPECT_EQ(ReadFile("PageStat.RA"), "9\r\n");
  EXPECT_EQ(ScreenRow(23).substr(0, 10), "John Smith");  // the page is back
  EXPECT_EQ(EndCode([] { DoorPoll(); }), 0);
}

TEST_F(HotkeysTest, SysopAnswersDoNotPollTheCallerOrTheClock) {
  Remote();
  ShowStatusLine(1);
  fossil.Send("z");
  // An unchanged count after both prompts shows that neither read the clock, and the "z" still
  // waiting shows that neither read from the caller.
  uint64_t reads = bios.reads;
  keyboard.Type("n");
  PagingOptions();
  keyboard.Type("5\r");
  ChangeSecurity();
  EXPECT_EQ(bios.reads, reads);
  EXPECT_EQ(fossil.incoming.size(), 1u);
}

TEST_F(HotkeysTest, FrozenStatusLineDisablesPagingAndSecurityKeys) {
  Remote();
  Keys().StatusFrozen = true;
  keyboard.Type("n5\r");
  PagingOptions();
  ChangeSecurity();
  // All three keys are still queued, so neither handler read one.
  EXPECT_EQ(keyboard.keys.size(), 3u);
  EXPECT_EQ(Get(Rec(), exitinfo::Security), 0);
}

TEST_F(HotkeysTest, ChangeSecurityEditsTheLevel) {
  Remote();
  // The first digit replaces the offered 100, while a backspace edits it to 10 and Enter alone
  // keeps it. Esc drops what was typed. A fifth digit is ignored, so 99999 gives 9999 and 70000
  // gives 7000. The literal with the extended key is split so that the hex escape ends at 31 and
  // does not swallow the 4.
  struct Case {
    std::string keys;
    uint16_t security;
  } cases[] = {
      {"5\r", 5},
      {"\b\r", 10},
      {"\r", 100},
      {"7\x1b", 100},
      {"99999\r", 9999},
      {"1x2\r", 12},
      {"12\b3\r", 13},
      {std::string("\0\x31"
                   "4\r",
                   4),
       4},  // an extended key is no digit
      {"70000\r", 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.keys));
    Set(Rec(), exitinfo::Security, static_cast<uint16_t>(100));
    ShowStatusLine(1);
    AnswerWhenAsked(c.keys);
    ChangeSecurity();
    EXPECT_EQ(Get(Rec(), exitinfo::Security), c.security);
    EXPECT_EQ(Visible(asked23), Visible(At("Enter new security: 100_", 80, "")));
    EXPECT_EQ(asked24, std::string(80, ' '));
    EXPECT_EQ(ScreenRow(24).substr(0, 15), At("Security: " + std::to_string(c.security), 15, ""));
  }
}

TEST_F(HotkeysTest, ChangeSecurityShowsTheNumberAsItIsTyped) {
  Remote();
  Set(Rec(), exitinfo::Security, static_cast<uint16_t>(100));
  std::vector<std::string> shown;
  std::string answers = "42\b\r";
  size_t next = 0;
  // Each empty read records the prompt, then supplies one key. Four keys give four pictures, and
  // the index stays within the answers because Enter ends the prompt.
  keyboard.onEmptyRead = [&] {
    shown.push_back(TrimTrailing(ScreenRow(23)));
    keyboard.keys.push_back(static_cast<uint8_t>(answers[next++]));
  };
  ChangeSecurity();
  EXPECT_EQ(shown, (std::vector<std::string>{"Enter new security: 100_", "Enter new security: 4_",
                                             "Enter new security: 42_", "Enter new security: 4_"}));
  EXPECT_EQ(Get(Rec(), exitinfo::Security), 4);
}

TEST_F(HotkeysTest, ChangeSecurityTakesTheTimeLimitOfTheNewLevel) {
  Remote();
  LimitsRecord low, high;
  Set(low, limits::Security, static_cast<uint16_t>(10));
  Set(low, limits::DailyTime, static_cast<uint16_t>(30));
  Set(high, limits::Security, static_cast<uint16_t>(200));
  Set(high, limits::DailyTime, static_cast<uint16_t>(120));
  WriteFile("LIMITS.RA", std::string(low.bytes.begin(), low.bytes.end()) +
                             std::string(high.bytes.begin(), high.bytes.end()));
  Set(Rec(), exitinfo::Elapsed, static_cast<int16_t>(20));
  // No record has level 250, so the one for 200 applies: 120 minutes a day less 20 already used
  // leaves 100.
  keyboard.Type("250\r");
  ChangeSecurity();
  EXPECT_EQ(Get(Rec(), exitinfo::Security), 250);
  EXPECT_EQ(TimeLeft(), 100);
}

TEST_F(HotkeysTest, LineNoiseWritesFiftyOneCharactersOfGarbage) {
  Remote();
  const std::string discarded("\x01\x06\x0B\x0C\x11\x13\x16\x17\x19\x1A`", 11);
  size_t control = 0, total = 0;
  // The output is random, so the test checks its properties over 5 runs of 51, 255 characters in
  // all. The limit below then needs at least 54 characters of code 32 or less, as 54 * 100 / 255
  // is 21.
  for (int run = 0; run < 5; ++run) {
    StdOutCapture out;
    LineNoise();
    ASSERT_EQ(out.Text().size(), 51u);
    EXPECT_EQ(out.Text().find_first_of(discarded), std::string::npos) << Visible(out.Text());
    for (unsigned char c : out.Text()) control += c <= 32;
    total += out.Text().size();
  }
  // Three draws for anything above 32 make control characters frequent.
  EXPECT_GT(control * 100 / total, 20u);
}

TEST_F(HotkeysTest, LockOutWithoutAScreenShowsTheBuiltInNotice) {
  Remote();
  Set(Rec(), exitinfo::Security, static_cast<uint16_t>(100));
  Set(Rec(), exitinfo::Elapsed, static_cast<int16_t>(15));
  // Set so that the check below can see the lock-out empty it.
  Keys().StopKeys = "sS";
  EXPECT_EQ(PressEnds(0x26), 0);
  std::string wire = TakeWire();
  EXPECT_NE(wire.find("Sorry, but your access to this system has been suspended by the sysop.\r\n"),
            std::string::npos)
      << Visible(wire);
  EXPECT_EQ(Get(Rec(), exitinfo::Security), 0);
  EXPECT_EQ(TimeLeft(), 0);
  // 15 minutes already used plus the 60 left.
  EXPECT_EQ(Elapsed(), 75);  // every minute left is charged
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"User disconnected after lockout message."});
  EXPECT_EQ(DtrDrops(), 1u);
  EXPECT_GE(fossil.CountCalls('P'), 1u);  // what was still queued never reaches the caller
  EXPECT_TRUE(Keys().StopKeys.empty());
  // The notice's two colour codes reach the caller as colour commands, then the clear.
  EXPECT_EQ(Visible(wire.substr(0, wire.find("\x1B[0;36m\x1B[2J"))),
            Visible("\x1B[1;5;47m\x1B[0m:\b \b"));
  EXPECT_EQ(wire.find('`'), std::string::npos) << Visible(wire);
}

TEST_F(HotkeysTest, LockOutShowsTheHostsScreen) {
  Remote();
  // A screen supplied by the host replaces the built-in notice, while the time is still taken
  // away.
  WriteFile("LOCKOUT.ANS", "You are locked out.\r\n");
  EXPECT_EQ(PressEnds(0x26), 0);
  std::string wire = TakeWire();
  EXPECT_NE(wire.find("You are locked out.\r\n"), std::string::npos) << Visible(wire);
  EXPECT_EQ(wire.find("Sorry, but your access"), std::string::npos);
  EXPECT_EQ(TimeLeft(), 0);
}

TEST_F(HotkeysTest, LockOutOnALocalCall) {
  Local();
  EXPECT_EQ(PressEnds(0x26), 0);
  EXPECT_EQ(Get(Rec(), exitinfo::Security), 0);
  EXPECT_EQ(TimeLeft(), 0);
  // The notice appears on the local screen and the driver is left alone, even for the hang-up.
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_NE(Row(1).find("Sorry, but your access"), std::string::npos) << Row(1);
}

}  // namespace
}  // namespace zuro::test
