// The two terminal languages as callers' terminals speak them, written out here as bytes:
// every AVATAR command with its length and the effect of its code, the commands and
// sequences the kit sends for its own colours, moves and clears, and the eight colours
// as ANSI numbers them against the PC's numbering. None of it is taken from the kit's
// own tables, so a command length, a code or a colour one off shows here.
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "tests/kit/output/output_fixture.h"

namespace zuro::test {
namespace {

class TerminalLanguageTest : public OutputTest {
 protected:
  // The characters of columns 8 to 13 of a row.
  std::string Cells(int row) const {
    std::string cells;
    for (int column = 8; column <= 13; ++column) cells += CharAt(column, row);
    return cells;
  }
};

const std::string kEsc = "\x1B";

// ANSI colour n is PC colour kPcOfAnsi[n]: red is 1 in ANSI and 4 on the PC, brown (ANSI
// yellow) 3 and 6, blue 4 and 1, cyan 6 and 3.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct AvatarCommand {
  const char* name;
  std::vector<int> bytes;  // the whole command, lead byte included
};

// Every command with arguments that keep it inside the screen.
const AvatarCommand kAvatarCommands[] = {
    {"clear screen", {12}},
    {"repeat character", {25, 'x', 4}},
    {"attribute", {22, 1, 0x1E}},
    {"blink on", {22, 2}},
    {"cursor up", {22, 3}},
    {"cursor down", {22, 4}},
    {"cursor left", {22, 5}},
    {"cursor right", {22, 6}},
    {"clear to end of line", {22, 7}},
    {"cursor to row, column", {22, 8, 3, 7}},
    {"insert mode on", {22, 9}},
    {"scroll area up", {22, 10, 1, 2, 3, 4, 40}},
    {"scroll area down", {22, 11, 1, 2, 3, 4, 40}},
    {"clear area", {22, 12, 0x17, 2, 3}},
    {"fill area", {22, 13, 0x2E, '#', 2, 3}},
    {"delete character", {22, 14}},
};

// Each command is taken whole at its last byte, not one byte sooner, and the byte after
// it is text again.
TEST_F(TerminalLanguageTest, EveryAvatarCommandEndsAtItsLength) {
  for (const AvatarCommand& c : kAvatarCommands) {
    SCOPED_TRACE(c.name);
    Fresh(Emulation::Avatar);
    std::string command;
    for (int b : c.bytes) command += static_cast<char>(b);
    for (size_t i = 0; i + 1 < command.size(); ++i) {
      EXPECT_EQ(LocalAvatar(command[i]), "") << "byte " << i;
      EXPECT_WIRE(*this, "");
    }
    EXPECT_EQ(LocalAvatar(command.back()), "");
    // The clear screen tells the caller its colour first.
    std::string sent = c.bytes[0] == 12 ? Bytes({22, 1, 3, 12}) : command;
    EXPECT_WIRE(*this, sent);
    EXPECT_EQ(LocalAvatar('z'), "z");
  }
}

// The pattern repeat: Ctrl-V Ctrl-Y, the pattern's length, the pattern, the count.
TEST_F(TerminalLanguageTest, ThePatternRepeatEndsAfterItsPatternAndCount) {
  Fresh(Emulation::Avatar);
  const std::string command = Bytes({22, 25, 3}) + "a-b" + Bytes({4});
  for (size_t i = 0; i + 1 < command.size(); ++i) EXPECT_EQ(LocalAvatar(command[i]), "") << i;
  EXPECT_WIRE(*this, "");
  EXPECT_EQ(LocalAvatar(command.back()), "");
  EXPECT_WIRE(*this, "a-ba-ba-ba-b");
  EXPECT_EQ(LocalAvatar('z'), "z");
}

// Every other code after Ctrl-V is no command: both bytes go on as text.
TEST_F(TerminalLanguageTest, CodesThatAreNoAvatarCommandGoOnAsText) {
  std::vector<int> codes = {0};
  for (int code = 15; code <= 24; ++code) codes.push_back(code);
  for (int code = 26; code <= 40; ++code) codes.push_back(code);
  codes.push_back(127);
  codes.push_back(255);
  Fresh(Emulation::Avatar);
  for (int code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(LocalAvatar(22), "");
    EXPECT_EQ(LocalAvatar(static_cast<char>(code)), Bytes({22, code}));
  }
}

// What each code does on the sysop's screen, from the cursor at column 10, row 5 in
// light grey on a screen of letters.
TEST_F(TerminalLanguageTest, EachAvatarCodeDoesItsOwnThing) {
  auto scene = [] {
    FillRowsWithLetters();
    crt::GotoXY(10, 5);
  };
  struct Effect {
    const char* name;
    std::string bytes;
    int x, y;        // where the cursor ends
    int attr;        // the console's attribute afterwards
    int row;         // a row to look at ...
    std::string at;  // ... and what it holds from column 8 to 13
  };
  const Effect effects[] = {
      {"attribute", Bytes({22, 1, 0x9E}), 10, 5, 0x1E, 5, "EEEEEE"},
      {"blink on", Bytes({22, 2}), 10, 5, 0x87, 5, "EEEEEE"},
      {"up", Bytes({22, 3}), 10, 4, 7, 5, "EEEEEE"},
      {"down", Bytes({22, 4}), 10, 6, 7, 5, "EEEEEE"},
      {"left", Bytes({22, 5}), 9, 5, 7, 5, "EEEEEE"},
      {"right", Bytes({22, 6}), 11, 5, 7, 5, "EEEEEE"},
      {"clear to end of line", Bytes({22, 7}), 10, 5, 7, 5, "EE    "},
      {"goto", Bytes({22, 8, 9, 3}), 3, 9, 7, 5, "EEEEEE"},
      {"scroll up", Bytes({22, 10, 1, 4, 1, 6, 80}), 10, 5, 7, 5, "FFFFFF"},
      {"scroll down", Bytes({22, 11, 1, 4, 1, 6, 80}), 10, 5, 7, 5, "DDDDDD"},
      {"clear area", Bytes({22, 12, 0x17, 1, 2}), 10, 5, 0x17, 5, "EE  EE"},
      {"fill area", Bytes({22, 13, 0x2E, '#', 1, 3}), 10, 5, 0x2E, 5, "EE###E"},
      {"delete character", Bytes({22, 14}), 10, 5, 7, 5, "EEEEEE"},
  };
  for (const Effect& e : effects) {
    SCOPED_TRACE(e.name);
    Outcome o = Run(Emulation::Avatar, {e.bytes}, scene);
    EXPECT_EQ(o.x, e.x);
    EXPECT_EQ(o.y, e.y);
    EXPECT_EQ(o.attr, e.attr);
    EXPECT_EQ(Cells(e.row), e.at);
    EXPECT_FALSE(o.insert);
  }
  // Delete character pulls the line left, and the end of the row becomes blank.
  Outcome o = Run(Emulation::Avatar, {Bytes({22, 14})}, [] {
    FillRowsWithLetters();
    crt::GotoXY(10, 5);
    ScreenMemory()[4 * 160 + 9 * 2] = '*';
  });
  EXPECT_EQ(CharAt(10, 5), 'E');
  EXPECT_EQ(CharAt(80, 5), ' ');
  // Insert mode opens a cell at the cursor for the next character.
  o = Run(Emulation::Avatar, {Bytes({22, 9}) + "+"}, scene);
  EXPECT_TRUE(o.insert);
  EXPECT_EQ(Cells(5), "EE+EEE");
  // Clear screen: cyan on black everywhere.
  o = Run(Emulation::Avatar, {Bytes({12})}, scene);
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(o.attr, 3);
  EXPECT_EQ(o.x, 1);
  EXPECT_EQ(o.y, 1);
  // Repeat character: the character the count times at the cursor.
  o = Run(Emulation::Avatar, {Bytes({25, '=', 3})}, scene);
  EXPECT_EQ(Cells(5), "EE===E");
}

// The kit's own moves, colours and clears for an AVATAR caller, byte for byte.
TEST_F(TerminalLanguageTest, TheCommandsTheKitSendsAnAvatarCaller) {
  Fresh(Emulation::Avatar);
  crt::GotoXY(10, 5);
  struct Move {
    int x, y;
    std::string bytes;
  };
  const Move moves[] = {
      {10, 6, Bytes({22, 4})}, {10, 5, Bytes({22, 3})},          {11, 5, Bytes({22, 6})},
      {10, 5, Bytes({22, 5})}, {20, 12, Bytes({22, 8, 12, 20})},
  };
  for (const Move& m : moves) {
    DoorGotoXY(static_cast<uint8_t>(m.x), static_cast<uint8_t>(m.y));
    EXPECT_WIRE(*this, m.bytes);
    EXPECT_EQ(crt::WhereX(), m.x);
    EXPECT_EQ(crt::WhereY(), m.y);
  }
  DoorTextColor(0x0E);
  EXPECT_WIRE(*this, Bytes({22, 1, 0x0E}));
  DoorTextColor(0x1E);  // a colour of 16 or more blinks
  EXPECT_WIRE(*this, Bytes({22, 2}));
  DoorTextBackground(1);
  EXPECT_WIRE(*this, Bytes({22, 1, 0x1E, 22, 2}));
  DoorClrEol();
  EXPECT_WIRE(*this, Bytes({22, 7}));
  DoorRepeatChar('-', 40);
  EXPECT_WIRE(*this, Bytes({25, '-', 40}));
  DoorClrScr();
  EXPECT_WIRE(*this, ":\b \b" + Bytes({22, 1, 3, 12}));
}

// Each PC colour as an ANSI caller is told it, foreground and background, and each ANSI
// colour as the sysop's screen shows it.
TEST_F(TerminalLanguageTest, TheEightColoursInBothNumberings) {
  for (int pc = 0; pc < 8; ++pc) {
    SCOPED_TRACE(pc);
    Fresh(Emulation::Ansi);  // light grey on black, as the caller's terminal starts
    DoorTextColor(static_cast<uint8_t>(pc));
    EXPECT_WIRE(*this, pc == 7 ? "" : kEsc + "[3" + std::to_string(kAnsiOfPc[pc]) + "m");
    DoorTextColor(7);
    TakeWire();
    DoorTextBackground(static_cast<uint8_t>(pc));
    EXPECT_WIRE(*this, pc == 0 ? "" : kEsc + "[4" + std::to_string(kAnsiOfPc[pc]) + "m");
  }
  // Read on the sysop's screen, from light grey on black and from light green on blue,
  // so no colour is the one already there in both.
  const std::string greenOnBlue = kEsc + "[0;1;32;44m";
  for (int ansi = 0; ansi < 8; ++ansi) {
    SCOPED_TRACE(ansi);
    const std::string n = std::to_string(ansi);
    const int pc = kPcOfAnsi[ansi];
    struct Read {
      std::string text;
      int attr;
    };
    const Read reads[] = {
        {kEsc + "[3" + n + "m", pc},
        {greenOnBlue + kEsc + "[3" + n + "m", 0x18 | pc},  // intensity and background kept
        {kEsc + "[4" + n + "m", 0x07 | pc << 4},
        {greenOnBlue + kEsc + "[4" + n + "m", 0x0A | pc << 4},
        {kEsc + "[5;3" + n + "m", 0x80 | pc},  // blink kept
        {kEsc + "[1;3" + n + "m", 0x08 | pc},
        {kEsc + "[3" + n + ";1m", 0x08 | pc},
    };
    for (const Read& r : reads)
      EXPECT_EQ(Run(Emulation::Ansi, {r.text}).attr, r.attr) << Visible(r.text);
  }
  // Blink off takes the foreground the caller was last told, intensity included.
  EXPECT_EQ(Run(Emulation::Ansi, {kEsc + "[1;34m" + kEsc + "[5;25m"}).attr, 0x09);
  // The numbers on either side of the colour ranges select nothing.
  for (int p : {28, 29, 38, 39, 48, 49})
    EXPECT_EQ(Run(Emulation::Ansi, {greenOnBlue + kEsc + "[" + std::to_string(p) + "m"}).attr, 0x1A)
        << p;
}

// The kit's own moves and clears for an ANSI caller, byte for byte.
TEST_F(TerminalLanguageTest, TheSequencesTheKitSendsAnAnsiCaller) {
  Fresh(Emulation::Ansi);
  crt::GotoXY(10, 5);
  struct Move {
    int x, y;
    std::string bytes;
  };
  const Move moves[] = {
      {10, 7, kEsc + "[2B"}, {10, 5, kEsc + "[2A"}, {14, 5, kEsc + "[4C"}, {10, 5, kEsc + "[4D"},
      {1, 5, kEsc + "[5H"},  {7, 1, kEsc + "[;7H"}, {1, 1, kEsc + "[H"},   {15, 9, kEsc + "[9;15H"},
  };
  for (const Move& m : moves) {
    DoorGotoXY(static_cast<uint8_t>(m.x), static_cast<uint8_t>(m.y));
    EXPECT_WIRE(*this, m.bytes);
  }
  DoorTextColor(14);
  EXPECT_WIRE(*this, kEsc + "[1;33m");
  DoorTextColor(0x81);
  EXPECT_WIRE(*this, kEsc + "[0;5;34m");
  DoorClrEol();
  EXPECT_WIRE(*this, kEsc + "[K");
  DoorClrScr();
  EXPECT_WIRE(*this, ":\b \b" + kEsc + "[0;36m" + kEsc + "[2J" + kEsc + "[H");
}

}  // namespace
}  // namespace zuro::test
