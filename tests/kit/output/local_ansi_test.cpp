// ANSI sequences in the output: carried out on the sysop's screen, passed to the caller
// unchanged whatever the caller's emulation.
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/output/local_emulation.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/support/lcg.h"

namespace zuro::test {
namespace {

class LocalAnsiTest : public OutputTest {
 protected:
  // The text written whole, byte by byte, and `rounds` times cut at random into pieces of
  // 1 to maxPiece bytes (as the device's buffers cut sequences) leaves the same screen and
  // state every way.
  void ExpectSameHoweverCut(const std::string& text, const Prepare& prepare, Lcg& rnd,
                            int rounds, uint32_t maxPiece) {
    Outcome whole = Run(Emulation::Ansi, {text}, prepare);
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    Outcome single = Run(Emulation::Ansi, bytes, prepare);
    ASSERT_TRUE(single == whole) << "byte by byte:\n" << Difference(whole, single);
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::string> pieces;
      for (size_t at = 0; at < text.size();) {
        const size_t n = 1 + rnd.Next(maxPiece);
        pieces.push_back(text.substr(at, n));
        at += n;
      }
      Outcome cut = Run(Emulation::Ansi, pieces, prepare);
      ASSERT_TRUE(cut == whole) << "cut at random:\n" << Difference(whole, cut);
    }
  }
};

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

// Art as drawing programs save it: a colour before nearly every block, moves right over
// gaps, saved and restored places, lines up and down, parameters missing, empty and at
// their largest. Read whole, a sequence is carried out at once; split, it is collected a
// character at a time: the screen, the colours and the cursor must come out the same.
TEST_F(LocalAnsiTest, DenseArtComesOutTheSameWholeAndSplit) {
  const std::string art = kEsc + "[0;1;34;46m\xDB" + kEsc + "[31m\xB0\xB1" + kEsc + "[5C" +
                          kEsc + "[0;33;40m\xDC" + kEsc + "[s" + kEsc + "[3;70H" + kEsc +
                          "[1;37;41mX" + kEsc + "[u" + kEsc + "[mY" + kEsc + "[;m" + kEsc +
                          "[2B" + kEsc + "[4D" + kEsc + "[A" + kEsc + "[255C" + kEsc +
                          "[1;5;30;47m\xDF" + kEsc + "[H" + kEsc + "[22;24;25;27m\xFE" +
                          kEsc + "[10;80H" + kEsc + "[7mZ" + kEsc + "[8m" + kEsc + "[K" +
                          kEsc + "[40;35m\xB2\r\n" + kEsc + "[2J" + kEsc + "[0m" + kEsc +
                          "[12;1H" + kEsc + "[1;36mend" + kEsc + "[L" + kEsc + "[2M" + kEsc +
                          "[4;4f" + kEsc + "[1m";
  Outcome o = RunEverySplit(Emulation::Ansi, art);
  EXPECT_EQ(Row(12), "");  // deleted by the last lines' moves
  EXPECT_EQ(o.attr, 0x0B);
  EXPECT_EQ(o.x, 4);
  EXPECT_EQ(o.y, 4);
  // With a sysop's status line the window is shorter; with insert mode on, the blocks
  // open cells: neither changes how a whole sequence is read.
  RunEverySplit(Emulation::Ansi, art, [] { ShowStatusRows(); });
  RunEverySplit(Emulation::Ansi, "\x16\x09" + art);
}

// The attribute rules as the console library's colour calls would carry them out: a
// foreground of 16 or more sets blink, any other clears it; the background is three bits.
uint8_t Foreground(uint8_t attr, uint8_t colour) {
  return static_cast<uint8_t>((attr & 0x70) | (colour & 0x0F) | (colour >= 16 ? 0x80 : 0));
}
uint8_t Background(uint8_t attr, uint8_t colour) {
  return static_cast<uint8_t>((attr & 0x8F) | ((colour & 7) << 4));
}
uint8_t ByTheRules(uint8_t attr, int p, uint8_t lastSent) {
  static const uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  switch (p) {
    case 0: return 7;
    case 1: return static_cast<uint8_t>(attr | 0x08);
    case 2:
    case 22: return static_cast<uint8_t>(attr & 0xF7);
    case 4: return Foreground(attr, 1);
    case 5: return static_cast<uint8_t>(attr | 0x80);
    case 7: return Background(Foreground(attr, 0), 7);
    case 8: return Background(Foreground(attr, 0), 0);
    case 24: return Foreground(attr, 7);
    case 25: return Foreground(attr, lastSent & 0x0F);
    case 27: return 7;
    default: break;
  }
  if (p >= 30 && p <= 37)
    return Foreground(attr, static_cast<uint8_t>(kPc[p - 30] | (attr & 0x08) | ((attr & 0x80) ? 16 : 0)));
  if (p >= 40 && p <= 47) return Background(attr, kPc[p - 40]);
  return attr;  // 39, 49 and every other value: nothing
}

// Every parameter value there is, after a colour that set blink and intensity and after
// one that cleared them, each with a different colour told to the caller before the
// sequence (25 reads it): read whole in one go and byte by byte by the reading machine,
// the attribute is what the rules give.
TEST_F(LocalAnsiTest, EveryParameterValueFollowsTheAttributeRules) {
  struct Start {
    std::string sequence;  // the colour before
    uint8_t lastSent;      // what it told the caller
    std::string first;     // a change in the same sequence before the parameter under test
    uint8_t attr;          // the attribute the parameter meets
  };
  const Start starts[] = {
      {kEsc + "[0;1;5;33;44m", 0x9E, "", 0x9E},
      {kEsc + "[0;1;5;33;44m", 0x9E, "32;", 0x9A},
      {kEsc + "[0;36;41m", 0x43, "", 0x43},
      {kEsc + "[0;36;41m", 0x43, "1;47;", 0x7B},
  };
  for (const Start& start : starts) {
    for (int p = 0; p <= 255; ++p) {
      SCOPED_TRACE(testing::Message() << Visible(start.sequence + start.first) << " then " << p);
      const std::string text =
          start.sequence + kEsc + "[" + start.first + std::to_string(p) + "mX";
      const uint8_t expected = ByTheRules(start.attr, p, start.lastSent);
      Outcome whole = Run(Emulation::Ansi, {text});
      EXPECT_EQ(whole.attr, expected);
      EXPECT_EQ(whole.lastSent, expected);
      EXPECT_EQ(AttrAt(1, 1), expected);
      std::vector<std::string> bytes;
      for (char c : text) bytes.emplace_back(1, c);
      Outcome single = Run(Emulation::Ansi, bytes);
      EXPECT_TRUE(single == whole) << Difference(whole, single);
    }
  }
}

// A sequence read in one go leaves the parameters as the reading machine would, so a
// bare escape after it, or one with fewer parameters, finds exactly what it would have.
TEST_F(LocalAnsiTest, ASequenceWithFewerParametersFindsNoneOfTheLastOnes) {
  const MoveCase moves[] = {
      {kEsc + "[10;20H" + kEsc + "[5H", 1, 5},
      {kEsc + "[10;20H" + kEsc + "[5H" + kEsc + "H", 1, 5},
      {kEsc + "[10;20H" + kEsc + "[;H", 1, 1},
      {kEsc + "[10;20H" + kEsc + "[5" + kEsc + ";H", 1, 5},
      {kEsc + "[10;20H" + kEsc + "[;7H", 7, 1},
      {kEsc + "[5;10H" + kEsc + "[1;31m" + kEsc + "[C", 11, 5},
      {kEsc + "[5;10H" + kEsc + "[1;31m" + kEsc + "[C" + kEsc + "C", 12, 5},
      {kEsc + "[5;10H" + kEsc + "[3;31m" + kEsc + "C", 13, 5},
      {kEsc + "[5;10H" + kEsc + "[2;31m" + kEsc + "[m" + kEsc + "B", 10, 6},
  };
  for (const auto& c : moves) {
    SCOPED_TRACE(Visible(c.sequence));
    Outcome o = RunEverySplit(Emulation::Ansi, c.sequence);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
  }
  const AttrCase colours[] = {
      // After [7m only 7 is read; ";;33" then makes three: 7, 0, 33.
      {"three after one", kEsc + "[1;5;31;44m" + kEsc + "[7m" + kEsc + ";;33m", 0x06},
      {"bare escape repeats", kEsc + "[1;31;44m" + kEsc + "[0;35m" + kEsc + "m", 0x05},
      {"a trailing separator is a 0", kEsc + "[1;31;44m" + kEsc + "[36;m", 0x07},
      {"a leading separator is a 0", kEsc + "[1;31;44m" + kEsc + "[;36m", 0x03},
      {"one separator is two 0s", kEsc + "[1;31;44m" + kEsc + "[;m", 0x07},
      {"leading zeros", kEsc + "[0001;00031;044m", 0x1C},
  };
  for (const auto& c : colours) {
    SCOPED_TRACE(c.name);
    Outcome o = RunEverySplit(Emulation::Ansi, c.text + "X");
    EXPECT_EQ(o.attr, c.attr);
    EXPECT_EQ(o.lastSent, c.attr);
    EXPECT_EQ(Row(1), "X");
  }
}

TEST_F(LocalAnsiTest, TheHundredthParameterCountsAndTheNextDoesNot) {
  std::string zeros;
  for (int i = 0; i < 99; ++i) zeros += "0;";
  Outcome o = RunEverySplit(Emulation::Ansi, kEsc + "[" + zeros + "1mX");
  EXPECT_EQ(o.attr, 0x0F) << "100 parameters, the last one intensity";
  o = RunEverySplit(Emulation::Ansi, kEsc + "[" + zeros + "0;1mX");
  EXPECT_EQ(o.attr, 0x07) << "101 parameters: the last one is not kept";
  EXPECT_EQ(Row(1), "X");
  // A parameter past the store is read without a limit: its digits end nothing.
  o = RunEverySplit(Emulation::Ansi, kEsc + "[" + zeros + "1;999mX");
  EXPECT_EQ(o.attr, 0x0F);
  EXPECT_EQ(Row(1), "X");
  // Past 255 ends a sequence wherever the parameter is, and only that digit is dropped.
  o = RunEverySplit(Emulation::Ansi, kEsc + "[1;31;256mX");
  EXPECT_EQ(Row(1), "mX");
  EXPECT_EQ(o.attr, 7);
  o = RunEverySplit(Emulation::Ansi, kEsc + "[0000255;1m" + kEsc + "[00002550mX");
  EXPECT_EQ(Row(1), "mX");
  EXPECT_EQ(o.attr, 0x0F);
}

// Art of random sequences, odd ones among them (bare escapes, escapes and brackets inside
// a sequence, parameters too large, many parameters, unknown finals), control characters
// and blocks: written whole, byte by byte and cut at random, with and without insert mode
// and the status line, the sysop's screen comes out the same.
std::string RandomArt(Lcg& rnd) {
  static const int kValues[] = {0,  1,  2,  4,  5,  7,  8,  22, 24, 25, 27, 30, 31, 33,
                                36, 37, 39, 40, 42, 44, 47, 49, 99, 10, 80, 255, 256, 300};
  static const char kFinals[] = "mmmmmmCCCABDHfJKsuLM@x?";
  static const char kText[] = "\xB0\xB1\xB2\xDB\xDC\xDF ab\r\n\b\a\t";
  std::string out;
  for (int piece = 0; piece < 40; ++piece) {
    const uint32_t pick = rnd.Next(20);
    if (pick < 12) {
      out += kEsc + "[";
      for (uint32_t n = rnd.Next(6); n > 0; --n) {
        out += std::to_string(kValues[rnd.Next(sizeof kValues / sizeof *kValues)]);
        if (n > 1 || rnd.Next(8) == 0) out += ';';
      }
      if (rnd.Next(30) == 0) out += std::string(rnd.Next(2) ? "\x1B" : "[") + "1";
      if (rnd.Next(40) == 0) out += std::string(110, ';') + "1";
      out += kFinals[rnd.Next(sizeof kFinals - 1)];
    } else if (pick < 13) {
      out += kEsc;
      if (rnd.Next(2)) out += std::to_string(rnd.Next(30));
      out += kFinals[rnd.Next(sizeof kFinals - 1)];
    } else {
      for (uint32_t n = 1 + rnd.Next(3); n > 0; --n) out += kText[rnd.Next(sizeof kText - 1)];
    }
  }
  return out;
}

TEST_F(LocalAnsiTest, RandomArtComesOutTheSameHoweverItIsCut) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    Lcg rnd(seed);
    const std::string art = RandomArt(rnd);
    const std::string lead = seed % 3 == 1 ? "\x16\x09" : "";  // insert mode on
    const bool statusLine = seed % 4 == 2;
    const Prepare prepare = [statusLine] {
      if (statusLine) ShowStatusRows();
    };
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << Visible(art));
    ExpectSameHoweverCut(lead + art, prepare, rnd, 4, 12);
    if (HasFatalFailure()) return;
  }
}

// Art repeats a few sequences over and over, and a sequence seen before is carried out
// from what it came to the first time: every repeat must still act as if read afresh,
// whatever the attribute, the cursor, the caller's last colour and the window are by
// then, and leave the parameters as reading it would (a bare escape after it goes on
// from them). Among them sequences of exactly the eight bytes after the bracket that
// are kept, ones a byte longer, eight bytes of more parameters than are kept, finals cut
// off by the end of a write, and far more different ones than are kept at once.
std::string RepeatingArt(Lcg& rnd) {
  static const char* const kSequences[] = {
      "m",         ";m",         "0m",       "1m",
      "5m",        "7m",         "8m",       "25m",
      "1;25m",     "33;25m",     "0;1;31m",  "1;31;44m",
      "37;40m",    "5;1;36;47m", "1;2;3;4m", "1;2;3;45m",
      "1;2;3;4;m", "C",          "0C",       "1C",
      "9C",        "79C",        "80C",      "127C",
      "128C",      "255C",       ";5C",      "3;C",
      "H",         "5;70H",      "25;80H",   "K",
      "A",         "2B",         "3D",       "s",
      "u",         "1;1H",       "0;0f",     "2J",
      "L",         "M",          "x",        "?",
      "0a",        "256m",       "0256m",    "12345m",
      ";;;;;;;m",  "1;;;;;;m",   ";;;;;;C",  "1;2;3;4;5;6;7;8;9;10;11;12m"};
  static const char kText[] = "\xB0\xB1\xB2\xDB\xDC\xDF ab\r\n";
  std::string out;
  for (int piece = 0; piece < 600; ++piece) {
    const uint32_t pick = rnd.Next(20);
    if (pick < 9) {
      out += kEsc + "[" + kSequences[rnd.Next(sizeof kSequences / sizeof *kSequences)];
    } else if (pick < 12) {
      // One of many more colour changes than are kept at once.
      out += kEsc + "[" + std::to_string(rnd.Next(3)) + ";" + std::to_string(30 + rnd.Next(10)) +
             ";" + std::to_string(40 + rnd.Next(10)) + "m";
    } else if (pick < 13) {
      // A bare escape: its parameters and final go on from the sequence before.
      out += kEsc + (rnd.Next(2) ? ";" + std::to_string(rnd.Next(50)) : "") + "m";
    } else {
      for (uint32_t n = 1 + rnd.Next(2); n > 0; --n) out += kText[rnd.Next(sizeof kText - 1)];
    }
  }
  return out;
}

TEST_F(LocalAnsiTest, ARepeatedSequenceActsAsIfReadAfresh) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Lcg rnd(seed);
    const std::string art = RepeatingArt(rnd);
    const bool statusLine = seed % 2 == 0;
    const Prepare prepare = [statusLine] {
      if (statusLine) ShowStatusRows();
    };
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ExpectSameHoweverCut(art, prepare, rnd, 1, 16);
    if (HasFatalFailure()) return;
  }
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
