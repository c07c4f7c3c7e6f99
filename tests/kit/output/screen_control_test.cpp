// The kit's own colour, cursor and clearing operations: the exact bytes each caller
// receives, and what the sysop's screen shows.
#include <string>

#include "kit/kit.h"
#include "kit/output/screen_control.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "platform/console.h"
#include "platform/program_end.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

// Runs the kit's colour, cursor, clearing and repeat operations for ANSI, AVATAR and plain-text
// callers, and compares the bytes sent with what the sysop's console then holds. A test starts
// with Fresh, which takes the emulation and an optional scene for the console, calls the
// operation, and takes the bytes off the wire. Taking them empties the wire, so a later check in
// the same test sees only what came after. Two attributes run through it all: the console's
// TextAttr, and LastSentAttr, the colour the caller was last told. Colour bytes go out only for
// the difference between them.
class ScreenControlTest : public OutputTest {
 protected:
  // The caller was last told `last`; the console now holds `now`: what goes out.
  std::string ColourBytes(Emulation emulation, uint8_t last, uint8_t now) {
    Fresh(emulation);
    // Both attributes are planted after Fresh, so its starting state cannot replace them and
    // SendColour has just this one difference to express.
    Writable(TerminalStateOf()).LastSentAttr = last;
    Console().TextAttr = now;
    SendColour();
    return TakeWire();
  }
};

const std::string kEsc = "\x1B";

// An attribute byte holds the foreground in bits 0-2, intensity in bit 3, the background in bits
// 4-6 and blink in bit 7. An empty string means that nothing may be sent.
struct ColourCase {
  uint8_t last, now;
  std::string ansi;
  std::string avatar;
};

TEST_F(ScreenControlTest, ColourChangesInTheCallersEmulation) {
  // ANSI cannot drop intensity or blink alone, so losing either takes a reset, after which
  // whatever differs from light grey on black is told again: 0x1F to 0x17 gives "0;44", 0x9C to
  // 0x14 gives "0;31;44". The AVATAR attribute command ends blink, so blink follows it as a
  // command of its own: 0x07 to 0x8F sends attribute 0x0F, then 22 2. Where only blink is added,
  // 22 2 is enough.
  const ColourCase cases[] = {
      {0x07, 0x0E, kEsc + "[1;33m", Bytes({22, 1, 0x0E})},
      {0x0E, 0x07, kEsc + "[0m", Bytes({22, 1, 0x07})},
      {0x07, 0x07, "", ""},
      {0x07, 0x1F, kEsc + "[1;44m", Bytes({22, 1, 0x1F})},
      {0x1F, 0x17, kEsc + "[0;44m", Bytes({22, 1, 0x17})},
      {0x07, 0x87, kEsc + "[5m", Bytes({22, 2})},
      {0x07, 0x8F, kEsc + "[1;5m", Bytes({22, 1, 0x0F, 22, 2})},
      {0x0F, 0x8F, kEsc + "[5m", Bytes({22, 2})},
      {0x8F, 0x0F, kEsc + "[0;1m", Bytes({22, 1, 0x0F})},
      {0x07, 0x01, kEsc + "[34m", Bytes({22, 1, 0x01})},
      {0x07, 0x70, kEsc + "[30;47m", Bytes({22, 1, 0x70})},
      {0x9C, 0x14, kEsc + "[0;31;44m", Bytes({22, 1, 0x14})},
      {0x1C, 0x4C, kEsc + "[41m", Bytes({22, 1, 0x4C})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.last) << " -> " << int(c.now));
    EXPECT_EQ(Visible(ColourBytes(Emulation::Ansi, c.last, c.now)), Visible(c.ansi));
    // The record must follow the bytes sent, or the next change would be worked out from a colour
    // the caller no longer has.
    EXPECT_EQ(TerminalStateOf().LastSentAttr, c.now);
    EXPECT_EQ(Visible(ColourBytes(Emulation::Avatar, c.last, c.now)), Visible(c.avatar));
    EXPECT_EQ(TerminalStateOf().LastSentAttr, c.now);
    EXPECT_EQ(ColourBytes(Emulation::Plain, c.last, c.now), "");
    EXPECT_EQ(TerminalStateOf().LastSentAttr, c.last) << "a plain-text caller was told nothing";
  }
}

TEST_F(ScreenControlTest, TextColourSequenceForAnAnsiCaller) {
  Fresh(Emulation::Ansi);
  DoorTextColor(14);
  EXPECT_WIRE(*this, kEsc + "[1;33m");
  // Back from 0x0E to 0x07 intensity has to go, and the reset alone already gives light grey on
  // black, so no colour number follows it.
  DoorTextColor(7);
  EXPECT_WIRE(*this, kEsc + "[0m");
  DoorTextColor(7);
  EXPECT_WIRE(*this, "");
  DoorTextBackground(1);
  EXPECT_WIRE(*this, kEsc + "[44m");
  DoorHighVideo();
  EXPECT_WIRE(*this, kEsc + "[1m");
  EXPECT_EQ(Console().TextAttr, 0x1F);
  // Low video clears bit 3, 0x1F to 0x17. The reset this needs also loses the blue background, so
  // 44 is sent again.
  DoorLowVideo();
  EXPECT_WIRE(*this, kEsc + "[0;44m");
  EXPECT_EQ(Console().TextAttr, 0x17);
}

TEST_F(ScreenControlTest, ColourArgumentsAsTheConsoleTakesThem) {
  struct Case {
    uint8_t before, colour, after;
  };
  // Any of bits 4-7 means blink; the background stays; blink only by such a colour.
  const Case fg[] = {
      {0x17, 0x0E, 0x1E}, {0x97, 0x0E, 0x1E}, {0x17, 0x1E, 0x9E}, {0x17, 0xF2, 0x92}};
  // For 0x17 with colour 0x1E: the low four bits give foreground 0x0E, bit 4 turns blink on (0x80)
  // and background 0x10 stays, together 0x9E. With 0x97 and colour 0x0E no high bit is set, so the
  // blink already there goes.
  for (const auto& c : fg) {
    Fresh(Emulation::Ansi);
    Console().TextAttr = c.before;
    DoorTextColor(c.colour);
    EXPECT_EQ(Console().TextAttr, c.after) << int(c.colour);
  }
  // Only three bits of a background count: 0x0F is taken as 7, giving 0x7E. Its fourth bit would
  // otherwise land on the blink bit. A blink already set survives, 0x8E to 0xBE.
  const Case bg[] = {{0x8E, 0x03, 0xBE}, {0x0E, 0x0F, 0x7E}};
  for (const auto& c : bg) {
    Fresh(Emulation::Ansi);
    Console().TextAttr = c.before;
    DoorTextBackground(c.colour);
    EXPECT_EQ(Console().TextAttr, c.after) << int(c.colour);
  }
}

TEST_F(ScreenControlTest, PlainTextCallerGetsNoColourButTheConsoleChanges) {
  Fresh(Emulation::Plain);
  DoorTextColor(14);
  DoorTextBackground(4);
  DoorHighVideo();
  DoorLowVideo();
  EXPECT_WIRE(*this, "");
  // Step by step the console goes 0x07, 0x0E, 0x4E, stays 0x4E under high video, and ends at 0x46
  // when low video clears bit 3.
  EXPECT_EQ(Console().TextAttr, 0x46);
  EXPECT_EQ(TerminalStateOf().LastSentAttr, 7);
}

TEST_F(ScreenControlTest, BeforeTheSessionOnlyTheConsoleChanges) {
  ResetKit();
  Writable(CallStateOf()).AnsiOn = true;  // DoorStart sets it before reading the host files
  ComSetPort(1);
  DoorTextColor(14);
  DoorGotoXY(10, 5);
  DoorClrEol();
  DoorClrScr();
  EXPECT_EQ(fossil.sent, "");
  EXPECT_EQ(fossil.CountCalls('T'), 0u);
  // The colour survives this clear; during a session DoorClrScr sets attribute 3 instead.
  EXPECT_EQ(Console().TextAttr, 14);
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(TerminalStateOf().LastSentAttr, 7);
  // Repeated after the clear, which had put the cursor back in column 1, to show that the move
  // itself does reach the console.
  DoorGotoXY(10, 5);
  EXPECT_EQ(crt::WhereX(), 10);
  EXPECT_EQ(crt::WhereY(), 5);
}

TEST_F(ScreenControlTest, RemoteOffKeepsEverythingLocal) {
  Fresh(Emulation::Ansi);
  SetRemoteOff(true);
  DoorTextColor(12);
  DoorGotoXY(30, 4);
  DoorClrScr();
  Write("local only");
  EXPECT_WIRE(*this, "");
  EXPECT_EQ(Row(1), "local only");
  // The caller was told nothing, so the record still names the colour his terminal really has.
  EXPECT_EQ(TerminalStateOf().LastSentAttr, 7);
}

struct GotoCase {
  uint8_t x, y;
  std::string ansi;
  std::string avatar;
};

TEST_F(ScreenControlTest, CursorMovesFromColumnTenRowFive) {
  // The shorter form wins. From 10,5 to 10,7 "[2B" beats "[7;10H"; to 1,5 "[9D" and "[5H" are
  // equally long and the absolute one is sent. Row 1 and column 1 are the defaults of the absolute
  // form and are left out, hence "[;20H" and "[H". AVATAR has two-byte commands for one step in
  // each direction and otherwise sends 22 8, row before column. A target beyond the screen is cut
  // to 80,25 before it is sent.
  const GotoCase cases[] = {
      {10, 7, kEsc + "[2B", Bytes({22, 8, 7, 10})},
      {10, 6, kEsc + "[1B", Bytes({22, 4})},
      {10, 4, kEsc + "[1A", Bytes({22, 3})},
      {10, 1, kEsc + "[4A", Bytes({22, 8, 1, 10})},
      {20, 1, kEsc + "[;20H", Bytes({22, 8, 1, 20})},
      {1, 5, kEsc + "[5H", Bytes({22, 8, 5, 1})},
      {1, 1, kEsc + "[H", Bytes({22, 8, 1, 1})},
      {15, 9, kEsc + "[9;15H", Bytes({22, 8, 9, 15})},
      {11, 5, kEsc + "[1C", Bytes({22, 6})},
      {9, 5, kEsc + "[1D", Bytes({22, 5})},
      {20, 12, kEsc + "[12;20H", Bytes({22, 8, 12, 20})},
      {70, 5, kEsc + "[60C", Bytes({22, 8, 5, 70})},
      {10, 5, "", ""},
      {90, 30, kEsc + "[25;80H", Bytes({22, 8, 25, 80})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.x) << "," << int(c.y));
    uint8_t wantX = c.x > 80 ? 80 : c.x, wantY = c.y > 25 ? 25 : c.y;
    for (auto emulation : {Emulation::Ansi, Emulation::Avatar}) {
      // Each emulation starts again from 10,5, because the expected bytes hold only for a move
      // from there.
      Fresh(emulation, [] { crt::GotoXY(10, 5); });
      DoorGotoXY(c.x, c.y);
      EXPECT_WIRE(*this, emulation == Emulation::Ansi ? c.ansi : c.avatar);
      EXPECT_EQ(crt::WhereX(), wantX);
      EXPECT_EQ(crt::WhereY(), wantY);
    }
  }
}

TEST_F(ScreenControlTest, CursorRowStopsAboveTheStatusLine) {
  Fresh(Emulation::Ansi, [] { ShowStatusRows(); });
  // With the status rows shown, 23 is the last row to move to. The caller is sent the limited row
  // too, so both screens agree.
  DoorGotoXY(5, 24);
  EXPECT_WIRE(*this, kEsc + "[23;5H");
  EXPECT_EQ(crt::WhereX(), 5);
  EXPECT_EQ(crt::WhereY(), 23);
}

TEST_F(ScreenControlTest, ColumnOrRowZeroPassesOnAndTheConsoleIgnoresIt) {
  Fresh(Emulation::Ansi, [] { crt::GotoXY(10, 5); });
  // Zero is no default: it is written out as 0, where column 1 would be left out.
  DoorGotoXY(0, 7);
  EXPECT_WIRE(*this, kEsc + "[7;0H");
  EXPECT_EQ(crt::WhereX(), 10);
  EXPECT_EQ(crt::WhereY(), 5);
  DoorGotoXY(0, 5);  // the relative form is shorter; the console still stays put
  EXPECT_WIRE(*this, kEsc + "[10D");
  EXPECT_EQ(crt::WhereX(), 10);
  Fresh(Emulation::Avatar, [] { crt::GotoXY(10, 5); });
  DoorGotoXY(3, 0);
  EXPECT_WIRE(*this, Bytes({22, 8, 0, 3}));
  EXPECT_EQ(crt::WhereY(), 5);
}

TEST_F(ScreenControlTest, AvatarMovesEndInsertMode) {
  Fresh(Emulation::Avatar);
  Write(Bytes({22, 9}));
  // Makes sure that Write really entered insert mode; without this the check after the move would
  // prove nothing.
  ASSERT_TRUE(TerminalStateOf().AvatarInsert);
  DoorGotoXY(2, 1);
  EXPECT_FALSE(TerminalStateOf().AvatarInsert);
}

// Start and target of a move, the characters that make it, and where the cursor ends, which need
// not be the target.
struct PlainCase {
  uint8_t fromX, fromY, x, y;
  std::string bytes;
  uint8_t endX, endY;
};

TEST_F(ScreenControlTest, PlainTextMovesByLineEndsBlanksAndBackspaces) {
  // A line end also returns to column 1, so going from 10,5 to 10,7 takes two of them and then
  // nine blanks to get back to column 10. Column 85 is cut to 80: ten blanks from column 70.
  const PlainCase cases[] = {
      {1, 3, 5, 5, "\r\n\r\n    ", 5, 5},
      {10, 5, 3, 2, std::string(7, '\b'), 3, 5},  // never up: only the column
      {10, 5, 10, 7, "\r\n\r\n" + std::string(9, ' '), 10, 7},
      {4, 1, 0, 1, "\b\b\b", 1, 1},  // column 0 is taken as 1
      {70, 2, 85, 2, std::string(10, ' '), 80, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.fromX) << "," << int(c.fromY) << " -> " << int(c.x) << "," << int(c.y));
    Fresh(Emulation::Plain, [&] { crt::GotoXY(c.fromX, c.fromY); });
    DoorGotoXY(c.x, c.y);
    EXPECT_WIRE(*this, c.bytes);
    EXPECT_EQ(crt::WhereX(), c.endX);
    EXPECT_EQ(crt::WhereY(), c.endY);
  }
}

TEST_F(ScreenControlTest, PlainTextPositioningEndsWhenOutputIsStopped) {
  // A stop key has been pressed: the device drops every character, so the cursor can
  // never get there. The positioning must give up rather than loop.
  Fresh(Emulation::Plain, [] { crt::GotoXY(1, 3); });
  // The length is given because the text begins with a zero byte, at which a plain C string would
  // end.
  Writable(KeyboardStateOf()).StopKeys = std::string("\0sS", 3);
  DoorGotoXY(20, 9);
  EXPECT_WIRE(*this, "");
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WhereY(), 3);
}

TEST_F(ScreenControlTest, ClearScreenBytes) {
  // A colon, a step back, a blank over it and another step back: nothing stays visible and the
  // cursor is where it was.
  const std::string prefix = ":\b \b";
  struct Case {
    Emulation emulation;
    std::string bytes;
  };
  // Attribute 3 is cyan on black, which ANSI numbers 36. The colour goes out before the clear, and
  // a plain-text caller gets the same bytes as an AVATAR one.
  const Case cases[] = {
      {Emulation::Ansi, prefix + kEsc + "[0;36m" + kEsc + "[2J" + kEsc + "[H"},
      {Emulation::Avatar, prefix + Bytes({22, 1, 3, 12})},
      {Emulation::Plain, prefix + Bytes({22, 1, 3, 12})},
  };
  for (const auto& c : cases) {
    // Letters, a cursor away from home and another colour, so that the checks below hold only if
    // the clear changed all three.
    Fresh(c.emulation, [] {
      FillRowsWithLetters();
      crt::GotoXY(30, 10);
      Console().TextAttr = 0x1E;
    });
    DoorClrScr();
    EXPECT_WIRE(*this, c.bytes);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), "") << r;
    EXPECT_EQ(AttrAt(40, 12), 3);
    EXPECT_EQ(Console().TextAttr, 3);
    EXPECT_EQ(TerminalStateOf().LastSentAttr, 3);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
  }
}

TEST_F(ScreenControlTest, ClearScreenFollowsTheCallersClearFlag) {
  struct Case {
    Emulation emulation;
    bool force, clearFlag, clears;
  };
  const Case cases[] = {
      {Emulation::Ansi, false, true, true},
      {Emulation::Ansi, false, false, false},
      {Emulation::Plain, false, true, false},  // the flag counts only with a terminal
      {Emulation::Plain, true, false, true},
  };
  for (const auto& c : cases) {
    Fresh(c.emulation, [&] {
      SetForceClear(c.force);
      uint8_t attr = Get(ExitInfo(), exitinfo::Attribute);
      // Only the bit of value 2 is the clear flag; the other bits of the attribute byte are kept.
      attr = static_cast<uint8_t>(c.clearFlag ? attr | 2 : attr & ~2);
      Set(Writable(ExitInfo()), exitinfo::Attribute, attr);
      FillRowsWithLetters();
    });
    DoorClrScr();
    std::string wire = TakeWire();
    // Both screens are cleared or neither: when no bytes go out, the sysop's letters stay as well.
    EXPECT_EQ(wire.empty(), !c.clears);
    EXPECT_EQ(Row(1).empty(), c.clears);
  }
}

TEST_F(ScreenControlTest, ClearToEndOfLine) {
  // With the cursor in column 75, letters 1 to 74 of row 2 must survive. The attribute 0x20 shows
  // which colour the cleared cells take.
  auto scene = [] {
    FillRowsWithLetters();
    crt::GotoXY(75, 2);
    Console().TextAttr = 0x20;
  };
  Fresh(Emulation::Ansi, scene);
  DoorClrEol();
  EXPECT_WIRE(*this, kEsc + "[K");
  EXPECT_EQ(Row(2), std::string(74, 'B'));
  EXPECT_EQ(AttrAt(80, 2), 0x20);

  Fresh(Emulation::Avatar, scene);
  Write(Bytes({22, 9}));
  DoorClrEol();
  // The first two bytes are the insert command written above, passed on to the caller; 22 7 is the
  // clear, which also ends insert mode.
  EXPECT_WIRE(*this, Bytes({22, 9, 22, 7}));
  EXPECT_FALSE(TerminalStateOf().AvatarInsert);

  Fresh(Emulation::Plain, scene);
  DoorClrEol();
  // Five blanks fill columns 75 to 79 and leave the cursor in column 80 of the same row.
  EXPECT_WIRE(*this, std::string(5, ' '));
  EXPECT_EQ(Row(2), std::string(74, 'B'));
  EXPECT_EQ(crt::WhereX(), 80);
  EXPECT_EQ(crt::WhereY(), 2);
}

TEST_F(ScreenControlTest, RepeatCharacter) {
  Fresh(Emulation::Avatar);
  // Three bytes in place of forty. Two characters are sent as they are, since the command would be
  // longer.
  DoorRepeatChar('-', 40);
  EXPECT_WIRE(*this, Bytes({25, '-', 40}));
  EXPECT_EQ(Row(1), std::string(40, '-'));
  DoorRepeatChar('=', 2);  // shorter than the command itself
  EXPECT_WIRE(*this, "==");

  Fresh(Emulation::Ansi);
  DoorRepeatChar('-', 40);
  EXPECT_WIRE(*this, std::string(40, '-'));
  EXPECT_EQ(Row(1), std::string(40, '-'));
  DoorRepeatChar('x', 0);
  EXPECT_WIRE(*this, "");
}

TEST_F(ScreenControlTest, CursorColumnAndRow) {
  Fresh(Emulation::Ansi, [] { crt::GotoXY(33, 7); });
  EXPECT_EQ(CursorColumn(), 33);
  EXPECT_EQ(CursorRow(), 7);
}

}  // namespace
}  // namespace zuro::test
