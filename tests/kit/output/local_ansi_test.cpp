// ANSI sequences in the output: carried out on the sysop's screen, passed to the caller
// unchanged whatever the caller's emulation.
#include <string>

#include "kit/kit.h"
#include "kit/output/local_emulation.h"
#include "tests/kit/output/output_fixture.h"

namespace zuro::test {
namespace {

class LocalAnsiTest : public OutputTest {};

const std::string kEsc = "\x1B";

struct AttrCase {
  const char* name;
  std::string text;
  uint8_t attr;
};

TEST_F(LocalAnsiTest, AttributeSelectionFromLightGrey) {
  const AttrCase cases[] = {
      {"bold red on blue", kEsc + "[1;31;44m", 0x1C},
      {"reset", kEsc + "[1;31;44m" + kEsc + "[0m", 0x07},
      {"no parameter resets", kEsc + "[1;31;44m" + kEsc + "[m", 0x07},
      {"blink then colour keeps blink", kEsc + "[5m" + kEsc + "[33m", 0x86},
      {"bold blink white", kEsc + "[1;5;37m", 0x8F},
      {"colour keeps intensity", kEsc + "[1m" + kEsc + "[32m", 0x0A},
      {"underline is blue", kEsc + "[1;5;44;4m", 0x11},
      {"reverse", kEsc + "[1;31;7m", 0x70},
      {"concealed", kEsc + "[1;44;8m", 0x00},
      {"intensity off 2", kEsc + "[1;36;2m", 0x03},
      {"intensity off 22", kEsc + "[1;36;22m", 0x03},
      {"underline off", kEsc + "[1;5;31;44;24m", 0x17},
      {"reverse off", kEsc + "[1;5;31;44;27m", 0x07},
      {"background table", kEsc + "[41m" + kEsc + "[43m", 0x67},
      {"unknown parameters do nothing", kEsc + "[3;6;9;38;48;99m", 0x07},
      {"all background colours in turn end on white", kEsc + "[40;41;42;43;44;45;46;47m", 0x77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunEverySplit(Emulation::Ansi, c.text + "X");
    EXPECT_EQ(o.attr, c.attr);
    EXPECT_EQ(o.lastSent, c.attr) << "the caller was told the same";
    EXPECT_EQ(AttrAt(1, 1), c.attr);
    EXPECT_EQ(Row(1), "X");
    EXPECT_EQ(Visible(o.wire), Visible(c.text + "X"));
  }
}

TEST_F(LocalAnsiTest, BlinkOffRestoresTheLastSentForeground) {
  // 25 takes the foreground from what the caller was last told, before this sequence.
  Outcome o = RunEverySplit(Emulation::Ansi, kEsc + "[1;33;5m" + kEsc + "[32;25m");
  EXPECT_EQ(o.attr, 0x0E);
  EXPECT_EQ(o.lastSent, 0x0E);
}

TEST_F(LocalAnsiTest, SequencesReachEveryCallerUnchanged) {
  for (auto emulation : {Emulation::Plain, Emulation::Ansi, Emulation::Avatar}) {
    Outcome o = Run(emulation, {kEsc + "[2J" + kEsc + "[1;31m" + "Hi" + kEsc + "[3;4H!"});
    EXPECT_EQ(Visible(o.wire), Visible(kEsc + "[2J" + kEsc + "[1;31mHi" + kEsc + "[3;4H!"));
    EXPECT_EQ(Row(1), "Hi");
    EXPECT_EQ(CharAt(4, 3), '!');
    EXPECT_EQ(AttrAt(1, 1), 0x0C);
  }
}

struct MoveCase {
  std::string sequence;
  uint8_t x, y;
};

TEST_F(LocalAnsiTest, CursorMovesFromColumnTenRowFive) {
  const std::string start = kEsc + "[5;10H";
  const MoveCase cases[] = {
      {kEsc + "[H", 1, 1},
      {kEsc + "[3;7f", 7, 3},
      {kEsc + "[0;0H", 1, 1},
      {kEsc + "[;20H", 20, 1},
      {kEsc + "[12H", 1, 12},
      {kEsc + "[30;5H", 10, 5},  // outside the window: ignored
      {kEsc + "[5;81H", 10, 5},
      {kEsc + "[A", 10, 4},
      {kEsc + "[4A", 10, 1},
      {kEsc + "[5A", 10, 5},  // not less than the row: no move
      {kEsc + "[10A", 10, 5},
      {kEsc + "[200A", 10, 5},  // negative as a signed byte: no move
      {kEsc + "[0A", 10, 5},
      {kEsc + "[B", 10, 6},
      {kEsc + "[20B", 10, 25},
      {kEsc + "[21B", 10, 5},   // would leave the window
      {kEsc + "[255B", 10, 5},  // negative: leaves the window
      {kEsc + "[C", 11, 5},
      {kEsc + "[70C", 80, 5},
      {kEsc + "[71C", 10, 5},
      {kEsc + "[130C", 10, 5},
      {kEsc + "[D", 9, 5},
      {kEsc + "[9D", 1, 5},
      {kEsc + "[10D", 10, 5},
      {kEsc + "[129D", 10, 5},
      {kEsc + "[s" + kEsc + "[H" + kEsc + "[u", 10, 5},
      {kEsc + "[s" + kEsc + "[20;70H" + kEsc + "[u", 10, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.sequence));
    Outcome o = RunEverySplit(Emulation::Ansi, start + c.sequence);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), "") << "nothing of a sequence is shown";
  }
}

TEST_F(LocalAnsiTest, ClearingAndLines) {
  auto letters = [] { FillRowsWithLetters(); };
  // J with 2 clears the window and homes the cursor; with 0 (or none) it does nothing.
  Outcome cleared = RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[2J", letters);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), "") << r;
  EXPECT_EQ(cleared.x, 1);
  EXPECT_EQ(cleared.y, 1);
  RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[0J" + kEsc + "[J", letters);
  EXPECT_EQ(Row(1), std::string(80, 'A'));
  EXPECT_EQ(Row(25), std::string(80, 'Y'));

  RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[7K", letters);
  EXPECT_EQ(Row(5), std::string(9, 'E'));
  EXPECT_EQ(Row(6), std::string(80, 'F'));

  // Two lines inserted at row 5: old row 5 moves to 7, row 25's letter falls off.
  RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[2L", letters);
  EXPECT_EQ(Row(4), std::string(80, 'D'));
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(Row(7), std::string(80, 'E'));
  EXPECT_EQ(Row(25), std::string(80, 'W'));

  RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[M", letters);
  EXPECT_EQ(Row(5), std::string(80, 'F'));
  EXPECT_EQ(Row(24), std::string(80, 'Y'));
  EXPECT_EQ(Row(25), "");

  // A count of 0 inserts or deletes nothing; 255 lines are as good as the whole window.
  RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[0L" + kEsc + "[0M", letters);
  EXPECT_EQ(Row(5), std::string(80, 'E'));
  RunEverySplit(Emulation::Ansi, kEsc + "[3;1H" + kEsc + "[255M", letters);
  EXPECT_EQ(Row(2), std::string(80, 'B'));
  for (int r = 3; r <= 25; ++r) EXPECT_EQ(Row(r), "") << r;
}

TEST_F(LocalAnsiTest, CommandsWithoutEffectAreDropped) {
  Outcome o = RunEverySplit(Emulation::Ansi, "a" + kEsc + "[1@" + kEsc + "[2P" + kEsc + "[6n" +
                                                 kEsc + "[R" + kEsc + "[5Z" + kEsc + "[1;2;3h" +
                                                 kEsc + "[l" + "b");
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(o.x, 3);
  // A private-mode marker is no parameter character: it ends the sequence, and what
  // follows it is text, as on the PC consoles callers' files were drawn for.
  RunEverySplit(Emulation::Ansi, kEsc + "[?7h");
  EXPECT_EQ(Row(1), "7h");
}

TEST_F(LocalAnsiTest, AParameterOverTwoFiftyFiveEndsTheSequence) {
  // The third digit of 300 ends it; the "m" after it is ordinary text again.
  Outcome o = RunEverySplit(Emulation::Ansi, "AB" + kEsc + "[300mC");
  EXPECT_EQ(Row(1), "ABmC");
  EXPECT_EQ(o.attr, 7);
  // 255 itself is still a parameter.
  o = RunEverySplit(Emulation::Ansi, "AB" + kEsc + "[255;1mC");
  EXPECT_EQ(Row(1), "ABC");
  EXPECT_EQ(o.attr, 0x0F);
}

TEST_F(LocalAnsiTest, ParametersBeyondAHundredAreIgnored) {
  // 99 zeros, then intensity as the hundredth: kept. Red and blue past the store: not.
  std::string seq = kEsc + "[";
  for (int i = 0; i < 99; ++i) seq += "0;";
  seq += "1";
  for (int i = 0; i < 60; ++i) seq += ";31;44";
  seq += "mX";
  Outcome o = RunEverySplit(Emulation::Ansi, seq);
  EXPECT_EQ(o.attr, 0x0F);
  EXPECT_EQ(Row(1), "X");
  EXPECT_LE(LocalEmulationStateOf().paramIndex, kAnsiParameters + 1);

  // Hundreds of separators never wrap the index back into the store.
  std::string many = kEsc + "[" + std::string(300, ';') + "1;31mY";
  o = Run(Emulation::Ansi, {many});
  EXPECT_EQ(o.attr, 7);
  EXPECT_EQ(Row(1), "Y");
}

TEST_F(LocalAnsiTest, AnEscapeRestartsASequence) {
  Outcome o = RunEverySplit(Emulation::Ansi, kEsc + "[1;3" + kEsc + "[44mZ");
  EXPECT_EQ(o.attr, 0x17);
  EXPECT_EQ(Row(1), "Z");
  // Only "[" clears the parameters: a final straight after a bare escape acts on what
  // the sequence before it left, as on the caller's terminal.
  o = RunEverySplit(Emulation::Ansi, kEsc + "[5;10H" + kEsc + "[2A" + kEsc + "A");
  EXPECT_EQ(o.y, 1) << "up 2 from row 5, then up 2 again";
  EXPECT_EQ(o.x, 10);
  o = RunEverySplit(Emulation::Ansi, kEsc + "[1;33m" + kEsc + "[m" + kEsc + "mX");
  EXPECT_EQ(o.attr, 0x07) << "the bare escape's final finds no parameter either";
  // A digit after a bare escape carries on the last number: 44 becomes 441, too large,
  // and the sequence ends there with its final shown as text.
  o = RunEverySplit(Emulation::Ansi, kEsc + "[44m" + kEsc + "1mX");
  EXPECT_EQ(o.attr, 0x17);
  EXPECT_EQ(Row(1), "mX");
}

TEST_F(LocalAnsiTest, ConsoleHandlesBellBackspaceAndLineEnds) {
  Outcome o = RunEverySplit(Emulation::Ansi,
                            "ab\x07"
                            "c\bd\r\nxy\rz");
  EXPECT_EQ(Row(1), "abd");
  EXPECT_EQ(Row(2), "zy");
  EXPECT_EQ(o.x, 2);
  EXPECT_EQ(o.y, 2);
}

TEST_F(LocalAnsiTest, TextScrollsInsideTheStatusLineWindow) {
  std::string text;
  for (int i = 0; i < 24; ++i) text += "line\r\n";
  Outcome o = Run(Emulation::Ansi, {text + "last"}, [] { ShowStatusRows(); });
  EXPECT_EQ(o.y, 23);
  EXPECT_EQ(Row(23), "last");
  EXPECT_EQ(Row(22), "line");
  for (int r : {24, 25}) EXPECT_EQ(Row(r).find("l"), std::string::npos) << "status row " << r;
}

}  // namespace
}  // namespace zuro::test
