#include "kit/console/keyboard_poll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/hotkeys.h"
#include "tests/kit/console/console_fixture.h"

namespace zuro::test {
namespace {

class KeyboardPollTest : public ConsoleTest {
 protected:
  // The next n keys the door would read.
  std::string Read(size_t n) {
    std::string keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(DoorReadKey());
    return keys;
  }
  void SendBytes(const std::string& bytes) { fossil.Send(bytes); }
};

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST_F(KeyboardPollTest, CallersKeysAreTranslatedIntoPcKeys) {
  Remote();
  struct Case {
    std::string sent;
    std::string keys;
  } cases[] = {
      {"\x1b[A", Ext(0x48)},
      {"\x1b[B", Ext(0x50)},
      {"\x1b[C", Ext(0x4D)},
      {"\x1b[D", Ext(0x4B)},
      {"\x1b[H", Ext(0x47)},
      {"\x1b[K", Ext(0x4F)},
      {"\x1b[Z", "\x1b[Z"},
      {"\x1bx", "\x1bx"},
      {"\x01", Ext(0x73)},
      {"\x03", Ext(0x51)},
      {"\x06", Ext(0x74)},
      {"\x07", Ext(0x53)},
      {"\x12", Ext(0x49)},
      {"\x16", Ext(0x52)},
      {"\x7f", Ext(0x53)},
      {std::string("\0\x3b", 2), Ext(0x3B)},
      {"a", "a"},
      {"\r", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.sent));
    SendBytes(c.sent);
    EXPECT_EQ(Visible(Read(c.keys.size())), Visible(c.keys));
    EXPECT_FALSE(DoorPoll());
    EXPECT_TRUE(fossil.incoming.empty());
  }
  EXPECT_TRUE(clock.delays.empty());  // nothing had to wait for a second character
}

TEST_F(KeyboardPollTest, LoneEscapeIsDeliveredAfterAboutAHundredMilliseconds) {
  Remote();
  SendBytes("\x1b");
  EXPECT_EQ(DoorReadKey(), '\x1b');
  EXPECT_EQ(clock.delays, std::vector<uint16_t>(10, 10));
  EXPECT_FALSE(DoorPoll());
}

TEST_F(KeyboardPollTest, EscapeFollowedLateByACharacterIsStillAPair) {
  Remote();
  SendBytes("\x1b");
  clock.onDelay = [&](uint16_t) {
    if (clock.delays.size() == 4) SendBytes("q");
  };
  EXPECT_EQ(Visible(Read(2)), "\\x1Bq");
  EXPECT_EQ(clock.delays.size(), 4u);
}

TEST_F(KeyboardPollTest, LoneZeroFromTheCallerIsDropped) {
  Remote();
  SendBytes(std::string(1, '\0'));
  EXPECT_FALSE(DoorPoll());
  EXPECT_TRUE(Keys().RemoteKeys.empty());
  SendBytes("q");
  EXPECT_EQ(DoorReadKey(), 'q');
}

TEST_F(KeyboardPollTest, CursorSequenceWaitsForItsFinalCharacterWhileTheTickRuns) {
  Remote();
  SendBytes("\x1b[");
  int releases = 0;
  multitasker.onRelease = [&] {
    ++bios.ticks;
    if (++releases == 5) SendBytes("A");
  };
  uint32_t before = bios.ticks;
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(Visible(Keys().RemoteKeys), Visible(Ext(0x48)));
  EXPECT_EQ(bios.ticks - before, 5u);
  EXPECT_EQ(TickStateOf().LastTick, bios.ticks - 1);  // the tick ran during the wait
  EXPECT_TRUE(clock.delays.empty());
}

TEST_F(KeyboardPollTest, EscapeAndBracketWithoutAFinalCharacterAreKeysAfterASecond) {
  // A terminal sends the rest of a cursor key at once. A caller who sends ESC "[" and
  // nothing more gets them as the two keys they are after about a second (18 ticks),
  // and what comes later is a key of its own.
  Remote();
  SendBytes("\x1b[");
  multitasker.onRelease = [&] { ++bios.ticks; };
  uint32_t before = bios.ticks;
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(bios.ticks - before, 18u);
  EXPECT_EQ(TickStateOf().LastTick, bios.ticks);  // the tick ran to the end of the wait
  EXPECT_EQ(Visible(Read(2)), Visible("\x1b["));
  SendBytes("A");
  EXPECT_EQ(DoorReadKey(), 'A');
  EXPECT_FALSE(DoorPoll());
  // The wait counts the ticks that pass, so it ends across midnight too.
  SendBytes("\x1b[");
  bios.ticks = 0x1800B0 - 5;
  multitasker.onRelease = [&] { bios.ticks = bios.ticks + 1 == 0x1800B0 ? 0 : bios.ticks + 1; };
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(bios.ticks, 13u);
  EXPECT_EQ(Visible(Read(2)), Visible("\x1b["));
}

TEST_F(KeyboardPollTest, AStalledCursorSequenceHoldsUpNeitherTheShowNorTheInactivityWatch) {
  Remote();
  Keys().IdleHook = DefaultIdleHook;
  multitasker.onRelease = [&] { ++bios.ticks; };
  SendBytes("\x1b[");
  // The show's pause ends and its next line goes out.
  DoorDelay(2000);
  WriteLn("next line");
  EXPECT_WIRE(*this, "next line\r\n");
  // The door waits for Enter and passes over ESC and "["; the caller sends nothing more,
  // so the inactivity watch ends the call long before the caller's hour is used up.
  EXPECT_EQ(EndCode([] { WaitKeyIn("\r"); }), 0);
  EXPECT_EQ(LogTexts(),
            std::vector<std::string>{"Keyboard inactivity timeout. User disconnected."});
  EXPECT_GE(Get(ExitInfo(), exitinfo::TimeLeft), 55);
}

TEST_F(KeyboardPollTest, CarrierLossEndsTheDoorWhileACursorSequenceIsPending) {
  Remote();
  SendBytes("\x1b[");
  int releases = 0;
  multitasker.onRelease = [&] {
    if (++releases == 3) fossil.carrier = false;
  };
  EXPECT_EQ(EndCode([] { DoorPoll(); }), 0);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Carrier lost."});
}

TEST_F(KeyboardPollTest, LocalKeysComeFirstExceptTheSecondHalfOfARemoteExtendedKey) {
  Remote();
  keyboard.Type("a");
  SendBytes("z");
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_TRUE(Keys().LastKeyLocal);
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_FALSE(Keys().LastKeyLocal);

  SendBytes("\x12");  // PgUp from the caller
  EXPECT_EQ(DoorReadKey(), '\0');
  keyboard.Type("b");  // the sysop types between the halves
  EXPECT_EQ(DoorReadKey(), '\x49');
  EXPECT_FALSE(Keys().LastKeyLocal);
  EXPECT_EQ(DoorReadKey(), 'b');
  EXPECT_TRUE(Keys().LastKeyLocal);
}

TEST_F(KeyboardPollTest, TypeAheadStopsTakingKeysAt250) {
  Remote();
  struct Case {
    size_t buffered;
    bool taken;
  } cases[] = {{249, true}, {250, false}, {251, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffered);
    Keys().LocalKeys.assign(c.buffered, 'l');
    Keys().RemoteKeys.assign(c.buffered, 'r');
    keyboard.keys.clear();
    fossil.incoming.clear();
    keyboard.Type("L");
    SendBytes("R");
    EXPECT_TRUE(DoorPoll());
    EXPECT_EQ(keyboard.keys.empty(), c.taken);
    EXPECT_EQ(fossil.incoming.empty(), c.taken);
    EXPECT_EQ(Keys().LocalKeys.size(), c.buffered + (c.taken ? 1 : 0));
    EXPECT_EQ(Keys().RemoteKeys.size(), c.buffered + (c.taken ? 1 : 0));
  }
}

TEST_F(KeyboardPollTest, StopKeyAfterAnotherKeyStopsAndIsReturned) {
  Remote();
  SetStopKeys("sS");
  SendBytes("xs");
  EXPECT_FALSE(StopKeyHit());  // the "x" is lost
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(Keys().RemoteKeys, "s");  // put back where it came from
  fossil.calls.clear();
  EXPECT_EQ(WaitStopKey(), 's');
  EXPECT_TRUE(Keys().StopKeys.empty());
  EXPECT_TRUE(Keys().RemoteKeys.empty());
  ASSERT_EQ(fossil.CountCalls('P'), 1u);  // the caller's screen stops at once
}

TEST_F(KeyboardPollTest, StopKeyDuringOutputCutsTheTextShort) {
  Remote();
  SetStopKeys("sS");
  SendBytes("xs");
  Write("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // One caller key per poll: the "x" is read and lost at the first character, the "s"
  // at the second; from then on the output is dropped.
  EXPECT_WIRE(*this, "AB");
  EXPECT_EQ(Keys().StopKeys, std::string("\0sS", 3));
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(WaitStopKey(), 's');
  EXPECT_TRUE(Keys().StopKeys.empty());
  Write("after");
  EXPECT_WIRE(*this, "after");
}

TEST_F(KeyboardPollTest, LocalStopKeyGoesBackToTheLocalBuffer) {
  Local();
  SetStopKeys("sS");
  keyboard.Type("S");
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(Keys().LocalKeys, "S");
  EXPECT_EQ(WaitStopKey(), 'S');
  EXPECT_TRUE(fossil.calls.empty());
}

TEST_F(KeyboardPollTest, StopKeyHitCases) {
  Remote();
  // A stop already requested by the output: true without reading anything.
  Keys().StopKeys = std::string("\0sS", 3);
  SendBytes("x");
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(fossil.incoming.size(), 1u);

  // No stop keys: whether any key is waiting.
  Keys().StopKeys.clear();
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(Keys().RemoteKeys, "x");
  Keys().RemoteKeys.clear();
  EXPECT_FALSE(StopKeyHit());

  // An extended key is dropped whole.
  Keys().StopKeys = "sS";
  keyboard.TypeExtended(0x47);
  EXPECT_FALSE(StopKeyHit());
  EXPECT_TRUE(Keys().LocalKeys.empty());
  EXPECT_FALSE(StopKeyHit());
}

TEST_F(KeyboardPollTest, SetStopKeysLetsTheLinkDrainOnARemoteCall) {
  Remote();
  fossil.transmitterEmpty = false;
  uint64_t seen = 0;
  fossil.onStatus = [&] {
    if (++seen == 5) fossil.transmitterEmpty = true;
  };
  SetStopKeys("sS");
  EXPECT_GE(seen, 5u);
  EXPECT_EQ(Keys().StopKeys, "sS");
  SetStopKeys(std::string(300, 'k'));
  EXPECT_EQ(Keys().StopKeys.size(), 255u);
}

TEST_F(KeyboardPollTest, PauseKeyHoldsUntilTheNextKeyAndBothAreConsumed) {
  Remote();
  Keys().PauseKeys = "p";
  SendBytes("pxy");
  EXPECT_EQ(DoorReadKey(), 'y');
  EXPECT_EQ(Keys().PauseKeys, "p");

  // An extended key ends the pause as one key.
  SendBytes("p\x12z");
  EXPECT_EQ(DoorReadKey(), 'z');

  // The sysop's keyboard pauses the same way.
  keyboard.Type("pqw");
  EXPECT_EQ(DoorReadKey(), 'w');
  EXPECT_FALSE(DoorPoll());
}

TEST_F(KeyboardPollTest, CheckPauseKeyIgnoresOtherCharacters) {
  Remote();
  EXPECT_FALSE(CheckPauseKey('p'));  // the kit itself sets no pause keys
  Keys().PauseKeys = "p";
  EXPECT_FALSE(CheckPauseKey('q'));
}

uint16_t idleCalls[8];
size_t idleCount = 0;
bool RecordIdle(uint16_t minutes) {
  if (idleCount < 8) idleCalls[idleCount] = minutes;
  ++idleCount;
  return false;
}

TEST_F(KeyboardPollTest, IdleHookIsCalledEveryFurtherMinute) {
  Local();  // the watch runs in local sessions too
  Keys().IdleHook = RecordIdle;
  idleCount = 0;
  for (int step = 0; step < 46; ++step) {
    bios.ticks += 100;
    DoorPoll();
  }
  ASSERT_EQ(idleCount, 4u);
  EXPECT_EQ(std::vector<uint16_t>(idleCalls, idleCalls + 4), (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(Keys().IdleTicksSeen, 4400);
}

TEST_F(KeyboardPollTest, InactivityWarnsThenDisconnects) {
  Remote();
  Keys().IdleHook = DefaultIdleHook;
  for (int minute = 1; minute <= 3; ++minute) {
    bios.ticks += 1093;
    DoorPoll();
  }
  EXPECT_WIRE(*this, "You are about to be disconnected for inactivity!\a\r\n");
  bios.ticks += 1093;
  EXPECT_EQ(EndCode([] { DoorPoll(); }), 0);
  EXPECT_WIRE(*this, "* User Inactivity Timeout, Disconnecting *\a\r\n");
  EXPECT_EQ(LogTexts(),
            std::vector<std::string>{"Keyboard inactivity timeout. User disconnected."});
  ASSERT_EQ(fossil.CountCalls('d'), 1u);
  for (const FossilCall& c : fossil.calls) {
    if (c.fn == 'd') {
      EXPECT_EQ(c.arg, 0);  // DTR lowered
    }
  }
}

TEST_F(KeyboardPollTest, AKeyAfterTheWarningStartsTheCountAgain) {
  Remote();
  Keys().IdleHook = RecordIdle;
  idleCount = 0;
  for (int minute = 1; minute <= 3; ++minute) {
    bios.ticks += 1093;
    DoorPoll();
  }
  SendBytes("k");
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(TickStateOf().IdleTicks, 0);
  EXPECT_EQ(DoorReadKey(), 'k');
  bios.ticks += 1093;
  DoorPoll();
  ASSERT_EQ(idleCount, 4u);
  EXPECT_EQ(idleCalls[3], 1);  // one minute since the key, not four
}

TEST_F(KeyboardPollTest, OutputIsNoActivity) {
  Remote();
  Keys().IdleHook = RecordIdle;
  idleCount = 0;
  bios.ticks += 1093;
  WriteLn("some output");
  DoorPoll();
  EXPECT_EQ(idleCount, 1u);
}

// A hotkey handler of the test's own, recording the state it ran in.
struct HandlerSeen {
  int runs = 0;
  bool hotkeysEnabled = true;
  std::string stopKeys;
} seen;
FakeKeyboard* pressAgain = nullptr;  // the handler presses its own key once more
void TestHandler() {
  ++seen.runs;
  seen.hotkeysEnabled = KeyboardStateOf().HotkeysEnabled;
  seen.stopKeys = KeyboardStateOf().StopKeys;
  if (pressAgain) {
    FakeKeyboard* kb = pressAgain;
    pressAgain = nullptr;
    kb->TypeExtended(0x2E);
    DoorPoll();
  }
}

TEST_F(KeyboardPollTest, HandlerRunsWithHotkeysOffAndNoStopKeys) {
  Remote();
  seen = {};
  Keys().HotkeyTable[0x2E] = TestHandler;  // Alt-C
  Keys().HotkeysEnabled = true;
  Keys().StopKeys = "sS";
  keyboard.TypeExtended(0x2E);
  EXPECT_FALSE(DoorPoll());
  EXPECT_EQ(seen.runs, 1);
  EXPECT_FALSE(seen.hotkeysEnabled);
  EXPECT_EQ(seen.stopKeys, "");
  EXPECT_TRUE(Keys().HotkeysEnabled);
  EXPECT_EQ(Keys().StopKeys, "sS");
  EXPECT_TRUE(Keys().LocalKeys.empty());
}

TEST_F(KeyboardPollTest, HotkeyPressedDuringItsHandlerIsAnOrdinaryKey) {
  Remote();
  seen = {};
  Keys().HotkeyTable[0x2E] = TestHandler;
  Keys().HotkeysEnabled = true;
  pressAgain = &keyboard;
  keyboard.TypeExtended(0x2E);
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(seen.runs, 1);  // handlers never nest
  EXPECT_EQ(Visible(Keys().LocalKeys), Visible(Ext(0x2E)));
}

TEST_F(KeyboardPollTest, WithHotkeysDisabledAltHReachesTheDoor) {
  Remote();
  BindDefaultHotkeys();
  Keys().HotkeysEnabled = false;
  keyboard.TypeExtended(0x23);
  EXPECT_EQ(Visible(Read(2)), Visible(Ext(0x23)));
  EXPECT_EQ(fossil.CountCalls('d'), 0u);  // no hang-up
}

TEST_F(KeyboardPollTest, FunctionKeysPickStatusPagesAndNeverReachTheDoor) {
  Remote();
  struct Case {
    uint8_t scan;
    bool frozen;
    bool bound;
    uint8_t page;
    int runs;
  } cases[] = {
      {0x3B, false, false, 1, 0},  // F1
      {0x41, false, true, 7, 0},   // F7 never runs a handler
      {0x42, false, true, 8, 1},   // F8 runs a bound handler, then the page
      {0x43, false, false, 9, 0},  // F9 unbound: the help page
      {0x43, true, false, 10, 0},  // frozen: swallowed
      {0x44, false, true, 10, 0},  // F10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.scan));
    Set(Rec(), exitinfo::StatusLine, static_cast<uint8_t>(10));
    Keys().HotkeyTable.fill(nullptr);
    if (c.bound) Keys().HotkeyTable[c.scan] = TestHandler;
    Keys().HotkeysEnabled = true;
    Keys().StatusFrozen = c.frozen;
    seen = {};
    keyboard.TypeExtended(c.scan);
    EXPECT_FALSE(DoorPoll());
    EXPECT_EQ(StatusPage(), c.page);
    EXPECT_EQ(seen.runs, c.runs);
    EXPECT_TRUE(Keys().LocalKeys.empty());
  }
}

TEST_F(KeyboardPollTest, ExtendedKeysWithoutHandlerAreDelivered) {
  Remote();
  BindDefaultHotkeys();
  // Alt-K and Alt-F11 have no handler; 0xA0 lies beyond the table.
  for (uint8_t scan : {uint8_t{0x25}, uint8_t{0x8B}, uint8_t{0xA0}}) {
    keyboard.TypeExtended(scan);
    EXPECT_EQ(Visible(Read(2)), Visible(Ext(scan)));
  }
}

TEST_F(KeyboardPollTest, BeforeTheSessionOnlyTheLocalKeyboardCounts) {
  SendBytes("r");
  uint64_t reads = bios.reads;
  EXPECT_FALSE(DoorPoll());
  keyboard.Type("k");
  EXPECT_TRUE(DoorPoll());
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(bios.reads, reads);  // no tick
  EXPECT_EQ(fossil.incoming.size(), 1u);
}

TEST_F(KeyboardPollTest, FlushInputDiscardsEverythingWaiting) {
  Remote();
  keyboard.Type("abc");
  SendBytes("\x1b[Adef");
  FlushInput();
  EXPECT_TRUE(Keys().LocalKeys.empty());
  EXPECT_TRUE(Keys().RemoteKeys.empty());
  EXPECT_TRUE(keyboard.keys.empty());
  EXPECT_TRUE(fossil.incoming.empty());
}

TEST_F(KeyboardPollTest, WaitKeyInTakesOnlyKeysOfTheSet) {
  Remote();
  SendBytes("aY\x12y");
  EXPECT_EQ(WaitKeyIn("yn"), 'y');  // case matters; PgUp is its 0
  SendBytes("a\x12");
  EXPECT_EQ(WaitKeyIn(std::string_view("\0", 1)), '\0');
  EXPECT_FALSE(DoorPoll());  // the scan code went with it
}

}  // namespace
}  // namespace zuro::test
