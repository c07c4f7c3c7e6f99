// AVATAR commands in the output: carried out on the sysop's screen and sent on to the
// caller, whatever the caller's emulation.
#include <string>

#include "kit/kit.h"
#include "kit/output/local_emulation.h"
#include "platform/console.h"
#include "tests/kit/output/output_fixture.h"

namespace zuro::test {
namespace {

class LocalAvatarTest : public OutputTest {};

// Cursor to column x, row y with the AVATAR command itself.
std::string At(int x, int y) { return Bytes({22, 8, y, x}); }

TEST_F(LocalAvatarTest, AttributeCommandDropsBlinkAndIsSentUnchanged) {
  std::string cmd = Bytes({22, 1, 143});
  Outcome o = RunEverySplit(Emulation::Ansi, cmd + "X");
  EXPECT_EQ(o.attr, 15);
  EXPECT_EQ(o.lastSent, 15);
  EXPECT_EQ(AttrAt(1, 1), 15);
  EXPECT_EQ(Visible(o.wire), Visible(cmd + "X"));

  o = RunEverySplit(Emulation::Avatar, Bytes({22, 1, 0x1E, 22, 2}) + "Y");
  EXPECT_EQ(o.attr, 0x9E);
  EXPECT_EQ(o.lastSent, 0x9E);
  EXPECT_EQ(AttrAt(1, 1), 0x9E);
}

TEST_F(LocalAvatarTest, FormFeedClearsInCyanForEveryCaller) {
  for (auto emulation : {Emulation::Plain, Emulation::Ansi, Emulation::Avatar}) {
    Outcome o =
        RunEverySplit(emulation, Bytes({22, 1, 0x4E}) + "abc\fZ", [] { FillRowsWithLetters(); });
    EXPECT_EQ(Visible(o.wire), Visible(Bytes({22, 1, 0x4E}) + "abc" + Bytes({22, 1, 3, 12}) + "Z"));
    EXPECT_EQ(Row(1), "Z");
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(AttrAt(2, 1), 3);
    EXPECT_EQ(AttrAt(80, 25), 3);
    EXPECT_EQ(o.lastSent, 3);
    EXPECT_EQ(o.x, 2);
  }
}

TEST_F(LocalAvatarTest, ACodeThatIsNoCommandIsHandedOnAsText) {
  Outcome o = RunEverySplit(Emulation::Avatar, Bytes({22, 20}) + "ok" + Bytes({22, 0}) + "!");
  EXPECT_EQ(Visible(o.wire), Visible(Bytes({22, 20}) + "ok" + Bytes({22, 0}) + "!"));
  EXPECT_EQ(Row(1), Bytes({22, 20}) + "ok" + Bytes({22, 0}) + "!");
}

TEST_F(LocalAvatarTest, GotoWaitsForItsTwoBytes) {
  Fresh(Emulation::Avatar);
  Write(Bytes({22, 8}));
  EXPECT_WIRE(*this, "");
  Write(Bytes({3}));
  EXPECT_WIRE(*this, "");
  EXPECT_EQ(crt::WhereX(), 1);
  Write(Bytes({7}) + "*");
  EXPECT_WIRE(*this, Bytes({22, 8, 3, 7}) + "*");
  EXPECT_EQ(CharAt(7, 3), '*');
}

struct MoveCase {
  std::string name;
  std::string text;
  uint8_t x, y;
};

TEST_F(LocalAvatarTest, CursorCommandsStopAtTheEdges) {
  auto up = Bytes({22, 3}), down = Bytes({22, 4}), left = Bytes({22, 5}), right = Bytes({22, 6});
  const MoveCase cases[] = {
      {"up", At(10, 5) + up, 10, 4},
      {"up at the top", At(10, 1) + up, 10, 1},
      {"down", At(10, 5) + down + down, 10, 7},
      {"down at the bottom", At(10, 25) + down, 10, 25},
      {"left", At(10, 5) + left, 9, 5},
      {"left at the edge", At(1, 5) + left, 1, 5},
      {"right", At(10, 5) + right, 11, 5},
      {"right at the edge", At(80, 5) + right, 80, 5},
      {"goto outside the window", At(10, 5) + At(81, 3) + At(3, 26) + At(0, 2), 10, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunEverySplit(Emulation::Avatar, c.text);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
    EXPECT_EQ(Visible(o.wire), Visible(c.text));
  }
  // Down at the bottom of a status-line window.
  Outcome o = RunEverySplit(Emulation::Avatar, At(10, 23) + down, [] { ShowStatusRows(); });
  EXPECT_EQ(o.y, 23);
}

TEST_F(LocalAvatarTest, ClearToEndOfLine) {
  Outcome o = RunEverySplit(Emulation::Avatar, Bytes({22, 1, 0x21}) + At(20, 3) + Bytes({22, 7}),
                            [] { FillRowsWithLetters(); });
  EXPECT_EQ(Row(3), std::string(19, 'C'));
  EXPECT_EQ(AttrAt(20, 3), 0x21);
  EXPECT_EQ(AttrAt(80, 3), 0x21);
  EXPECT_EQ(o.x, 20);
}

TEST_F(LocalAvatarTest, ScrollAreaUpAndDown) {
  auto letters = [] { FillRowsWithLetters(); };
  // Up 2 lines in rows 3-6, columns 11-20: the area moves up, blanks enter at the bottom
  // in the current attribute; outside the area nothing moves; the cursor is kept.
  std::string up = Bytes({22, 1, 0x30}) + At(50, 12) + Bytes({22, 10, 2, 3, 11, 6, 20});
  Outcome o = RunEverySplit(Emulation::Avatar, up, letters);
  EXPECT_EQ(Row(3), std::string(10, 'C') + std::string(10, 'E') + std::string(60, 'C'));
  EXPECT_EQ(Row(4), std::string(10, 'D') + std::string(10, 'F') + std::string(60, 'D'));
  EXPECT_EQ(Row(5), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));
  EXPECT_EQ(Row(6), std::string(10, 'F') + std::string(10, ' ') + std::string(60, 'F'));
  EXPECT_EQ(Row(7), std::string(80, 'G'));
  EXPECT_EQ(AttrAt(11, 6), 0x30);
  EXPECT_EQ(AttrAt(10, 6), 7);
  EXPECT_EQ(o.x, 50);
  EXPECT_EQ(o.y, 12);
  EXPECT_EQ(Visible(o.wire), Visible(up));

  std::string down = Bytes({22, 11, 1, 3, 11, 6, 20});
  RunEverySplit(Emulation::Avatar, down, letters);
  EXPECT_EQ(Row(2), std::string(80, 'B'));
  EXPECT_EQ(Row(3), std::string(10, 'C') + std::string(10, ' ') + std::string(60, 'C'));
  EXPECT_EQ(Row(4), std::string(10, 'D') + std::string(10, 'C') + std::string(60, 'D'));
  EXPECT_EQ(Row(6), std::string(10, 'F') + std::string(10, 'E') + std::string(60, 'F'));

  // No lines: the area is cleared. Many lines: the same.
  for (int n : {0, 200}) {
    RunEverySplit(Emulation::Avatar, Bytes({22, 10, n, 3, 11, 6, 20}), letters);
    for (int r = 3; r <= 6; ++r)
      EXPECT_EQ(Row(r), std::string(10, char('A' + r - 1)) + std::string(10, ' ') +
                            std::string(60, char('A' + r - 1)))
          << n << " row " << r;
  }
}

TEST_F(LocalAvatarTest, ScrollAreaEdgesAreCutToTheScreen) {
  auto letters = [] { FillRowsWithLetters(); };
  // Zeros count as 1, edges beyond the screen are cut: the whole screen scrolls up one.
  RunEverySplit(Emulation::Avatar, Bytes({22, 10, 1, 0, 0, 200, 200}), letters);
  EXPECT_EQ(Row(1), std::string(80, 'B'));
  EXPECT_EQ(Row(24), std::string(80, 'Y'));
  EXPECT_EQ(Row(25), "");

  // With the status line the area ends at row 23; the status rows never move.
  RunEverySplit(Emulation::Avatar, Bytes({22, 11, 1, 1, 1, 25, 80}), [] {
    FillRowsWithLetters();
    ShowStatusRows();
  });
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(23), std::string(80, 'V'));
  EXPECT_EQ(Row(24).substr(0, 1), "X");
}

TEST_F(LocalAvatarTest, InvertedScrollAreaActsOnTheCurrentWindow) {
  // The console refuses a window whose left lies right of its right edge; the scroll
  // then moves the whole current window, and never anything outside the screen.
  Outcome o = RunEverySplit(Emulation::Avatar, At(5, 5) + Bytes({22, 10, 1, 3, 60, 6, 20}),
                            [] { FillRowsWithLetters(); });
  EXPECT_EQ(Row(1), std::string(80, 'B'));
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(o.x, 5);
  EXPECT_EQ(o.y, 5);
  RunEverySplit(Emulation::Avatar, Bytes({22, 11, 1, 9, 1, 2, 80}), [] { FillRowsWithLetters(); });
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), std::string(80, 'A'));
}

TEST_F(LocalAvatarTest, FillIsCutAtColumnEightyAndTheLastRow) {
  std::string fill = At(75, 3) + Bytes({22, 13, 0x4F, '#', 5, 10});
  Outcome o = RunEverySplit(Emulation::Avatar, fill);
  for (int r = 3; r <= 7; ++r) EXPECT_EQ(Row(r), std::string(74, ' ') + "######") << r;
  EXPECT_EQ(Row(8), "");
  EXPECT_EQ(AttrAt(80, 7), 0x4F);
  EXPECT_EQ(AttrAt(74, 3), 7);
  EXPECT_EQ(o.x, 75) << "the cursor does not move";
  EXPECT_EQ(o.y, 3);
  EXPECT_EQ(o.attr, 0x4F);
  EXPECT_EQ(o.lastSent, 0x4F);
  EXPECT_EQ(Visible(o.wire), Visible(fill));

  // With the status line and the cursor on row 22, only rows 22 and 23.
  RunEverySplit(Emulation::Avatar, At(1, 22) + Bytes({22, 13, 0x1F, 'x', 5, 10}),
                [] { ShowStatusRows(); });
  EXPECT_EQ(Row(21), "");
  EXPECT_EQ(Row(22), std::string(10, 'x'));
  EXPECT_EQ(Row(23), std::string(10, 'x'));
  EXPECT_EQ(Row(24).find('x'), std::string::npos);
  EXPECT_EQ(Row(25).find('x'), std::string::npos);

  // Empty areas write nothing; the whole screen at the largest sizes stays inside.
  RunEverySplit(Emulation::Avatar,
                Bytes({22, 13, 0x1F, 'x', 0, 10}) + Bytes({22, 13, 0x1F, 'x', 3, 0}));
  EXPECT_EQ(Row(1), "");
  RunEverySplit(Emulation::Avatar, Bytes({22, 13, 0x1F, 'x', 255, 255}));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(25), std::string(80, 'x'));
}

TEST_F(LocalAvatarTest, ClearAreaReachesTheCallerAsItArrived) {
  std::string clear = At(3, 2) + Bytes({22, 12, 0x9A, 2, 4});
  Outcome o = RunEverySplit(Emulation::Ansi, clear, [] { FillRowsWithLetters(); });
  EXPECT_EQ(Visible(o.wire), Visible(clear));
  EXPECT_EQ(Row(2), "BB    " + std::string(74, 'B'));
  EXPECT_EQ(Row(3), "CC    " + std::string(74, 'C'));
  EXPECT_EQ(Row(4), std::string(80, 'D'));
  EXPECT_EQ(AttrAt(3, 2), 0x1A) << "blink is not part of a cleared area";
  EXPECT_EQ(o.attr, 0x1A);
  EXPECT_EQ(o.lastSent, 0x1A);
}

TEST_F(LocalAvatarTest, DeleteCharacterPullsTheLineLeft) {
  std::string text = "abcdef" + At(2, 1) + Bytes({22, 14});
  Outcome o = RunEverySplit(Emulation::Avatar, Bytes({22, 1, 0x2E}) + text);
  EXPECT_EQ(Row(1), "acdef");
  EXPECT_EQ(AttrAt(80, 1), 0x2E) << "column 80 becomes a blank in the last colour sent";
  EXPECT_EQ(o.x, 2);
  // At column 80 only that cell is blanked.
  RunEverySplit(Emulation::Avatar, std::string(79, '-') + "|" + At(80, 1) + Bytes({22, 14}));
  EXPECT_EQ(Row(1), std::string(79, '-'));
}

TEST_F(LocalAvatarTest, InsertModeAtColumnSeventyEight) {
  auto line = [] {
    uint8_t* mem = ScreenMemory();
    for (int c = 0; c < 80; ++c) mem[c * 2] = static_cast<uint8_t>('0' + c % 10);
  };
  // Columns 78, 79, 80 hold "789"; insert "X" at 78.
  Outcome o = RunEverySplit(Emulation::Avatar, At(78, 1) + Bytes({22, 9}) + "X", line);
  EXPECT_EQ(CharAt(77, 1), '6');
  EXPECT_EQ(CharAt(78, 1), 'X');
  EXPECT_EQ(CharAt(79, 1), '7');
  EXPECT_EQ(CharAt(80, 1), '8');
  EXPECT_EQ(o.x, 79);
  EXPECT_TRUE(o.insert);

  // Line ends, backspace, tab and bell do not open a cell; the repeats keep insert mode;
  // any other command ends it.
  o = RunEverySplit(Emulation::Avatar,
                    At(1, 1) + Bytes({22, 9}) + "\b\a\t" + Bytes({25, 'z', 2}) + "\r\n" +
                        Bytes({22, 25, 1, 'y', 2}),
                    line);
  EXPECT_EQ(Row(1).substr(0, 5), "\tzz34");  // tab is a glyph on the console
  EXPECT_EQ(Row(2).substr(0, 2), "yy");
  EXPECT_TRUE(o.insert);
  o = RunEverySplit(Emulation::Avatar, Bytes({22, 9}) + Bytes({22, 6}) + "Q", line);
  EXPECT_FALSE(o.insert);
  EXPECT_EQ(Row(1).substr(0, 3), "0Q2");
}

TEST_F(LocalAvatarTest, RepeatCharacterCommandGoesToTheCallerUnchanged) {
  std::string cmd = Bytes({25, '-', 40});
  Outcome o = RunEverySplit(Emulation::Avatar, "<" + cmd + ">");
  EXPECT_EQ(Row(1), "<" + std::string(40, '-') + ">");
  EXPECT_EQ(Visible(o.wire), Visible("<" + cmd + ">"));
  // A repeat of 0 shows nothing.
  RunEverySplit(Emulation::Avatar, "<" + Bytes({25, '-', 0}) + ">");
  EXPECT_EQ(Row(1), "<>");
}

TEST_F(LocalAvatarTest, PatternRepeatGoesThroughThePipelineExpanded) {
  // The caller gets the expanded text, never the command.
  Outcome o = RunEverySplit(Emulation::Ansi, "<" + Bytes({22, 25, 4}) + "ab[C" + Bytes({3}) + ">");
  EXPECT_EQ(Visible(o.wire), Visible("<ab[Cab[Cab[C>"));
  EXPECT_EQ(Row(1), "<ab[Cab[Cab[C>");

  // An ANSI move inside the pattern is carried out locally each time.
  o = RunEverySplit(Emulation::Ansi, Bytes({22, 25, 5}) + "x\x1B[1C" + Bytes({3}));
  EXPECT_EQ(Visible(o.wire), Visible("x\x1B[1Cx\x1B[1Cx\x1B[1C"));
  EXPECT_EQ(Row(1), "x x x");

  // A repeat inside the pattern is collected again and sent as its own command.
  o = RunEverySplit(Emulation::Avatar, Bytes({22, 25, 4, '+', 25, '-', 3, 2}));
  EXPECT_EQ(Visible(o.wire), Visible(Bytes({'+', 25, '-', 3, '+', 25, '-', 3})));
  EXPECT_EQ(Row(1), "+---+---");
}

TEST_F(LocalAvatarTest, ARepeatInsideAPatternIsIgnoredWhole) {
  // Each copy of a pattern is written through the pipeline again, but a pattern repeat
  // begun by those copies is collected and dropped: neither screen gets it, and it
  // never starts copies of its own.
  struct Case {
    const char* what;
    std::string text;
    std::string shown;  // on the wire and on row 1
  } cases[] = {
      // Length 2, the pattern Ctrl-V Ctrl-Y: every copy used to begin a repeat that the
      // next copies finished, inside the write of the one before, without end.
      {"a pattern that starts a repeat", Bytes({22, 25, 2, 22, 25, 3}) + "ok", "ok"},
      {"the same, its count taken from the text", Bytes({22, 25, 2, 22, 25}) + "Hello", "ello"},
      // A whole repeat inside the pattern: the text around it repeats, the inner one not.
      {"a complete inner repeat",
       Bytes({22, 25, 8, '<', 22, 25, 2, 'x', 'y', 3, '>'}) + Bytes({2}) + "!", "<><>!"},
      // An inner repeat that the copies leave unfinished (it took the second "a" as
      // pattern) ends with them: it takes nothing from the text after the command.
      {"an unfinished inner repeat", Bytes({22, 25, 4, 'a', 22, 25, 9, 2}) + "tail", "atail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = RunEverySplit(Emulation::Avatar, c.text);
    EXPECT_EQ(Visible(o.wire), Visible(c.shown));
    EXPECT_EQ(Row(1), c.shown);
    EXPECT_TRUE(LocalEmulationStateOf().AvatarBuf.empty());
  }
  // A file that a display code in the pattern shows is shown as anywhere else, with its
  // own repeats.
  WriteFile("RULER.ASC", Bytes({22, 25, 1, '-', 3}));
  Outcome shown =
      RunEverySplit(Emulation::Avatar, Bytes({22, 25, 14}) + "<\x0B!RULER.ASC|>" + Bytes({2}));
  EXPECT_EQ(Visible(shown.wire), Visible("<---><--->"));
  // Other commands in a pattern still act, and a repeat after the command is a repeat.
  Outcome o = RunEverySplit(Emulation::Avatar, Bytes({22, 25, 6, 22, 25, 1, 'z', 9, 'q', 2}) +
                                                   Bytes({22, 1, 14}) + Bytes({22, 25, 1, '-', 3}));
  EXPECT_EQ(Visible(o.wire), Visible("qq" + Bytes({22, 1, 14}) + "---"));
  EXPECT_EQ(Row(1), "qq---");
  EXPECT_EQ(o.attr, 14);
}

TEST_F(LocalAvatarTest, NestedRepeatsGrowNoFasterThanTheirInput) {
  // Three repeats of 255, each inside the pattern of the one before: 15 bytes that once
  // came to sixteen million characters. Now only the outer pattern's own text repeats.
  std::string inner = Bytes({22, 25, 1, 'x', 255});
  std::string middle = Bytes({22, 25, 6, 'm'}) + inner + Bytes({255});
  std::string outer = Bytes({22, 25, 11, 'o'}) + middle + Bytes({255});
  ASSERT_EQ(outer.size(), 15u);
  Outcome o = RunEverySplit(Emulation::Avatar, outer + ".");
  EXPECT_EQ(o.wire.size(), 256u);
  EXPECT_EQ(Visible(o.wire), Visible(std::string(255, 'o') + "."));
  // However deep the nesting, the output stays within the count times the input.
  std::string deep = "x";
  for (int level = 0; level < 10; ++level) {
    std::string pattern = "ab" + deep;
    deep = Bytes({22, 25, static_cast<int>(pattern.size())}) + pattern + Bytes({255});
  }
  o = Run(Emulation::Avatar, {deep});
  EXPECT_LE(o.wire.size(), 255u * deep.size());
  std::string copies;
  for (int i = 0; i < 255; ++i) copies += "ab";
  EXPECT_EQ(Visible(o.wire), Visible(copies));
  EXPECT_TRUE(LocalEmulationStateOf().AvatarBuf.empty());
}

TEST_F(LocalAvatarTest, PatternRepeatInTheMiddleOfTextKeepsItsPlace) {
  // The nested writes of the pattern appear between the text before and after it, also
  // when the command straddles the 128-byte buffer boundary.
  for (size_t lead : {0u, 1u, 120u, 125u, 126u, 127u, 128u, 200u}) {
    std::string before(lead, '.');
    std::string text = before + "[" + Bytes({22, 25, 2}) + "xy" + Bytes({5}) + "]" + "tail";
    Outcome o = Run(Emulation::Ansi, {text});
    std::string expected = before + "[" + "xyxyxyxyxy" + "]" + "tail";
    EXPECT_EQ(Visible(o.wire), Visible(expected)) << lead;
  }
  RunEverySplit(Emulation::Ansi, "ab" + Bytes({22, 25, 2}) + "xy" + Bytes({3}) + "cd");
  EXPECT_EQ(Row(1), "abxyxyxycd");
}

TEST_F(LocalAvatarTest, LongPatternsStillComplete) {
  // Patterns of 252 to 255 bytes do not fit a 255-byte collector with their framing;
  // they are still collected whole, so the output neither stalls nor loses text.
  for (int len : {251, 252, 255}) {
    std::string pattern;
    for (int i = 0; i < len; ++i) pattern.push_back(static_cast<char>('a' + i % 26));
    std::string text = Bytes({22, 25, len}) + pattern + Bytes({2}) + "!";
    Outcome o = Run(Emulation::Avatar, {text});
    EXPECT_EQ(Visible(o.wire), Visible(pattern + pattern + "!")) << len;
    EXPECT_TRUE(LocalEmulationStateOf().AvatarBuf.empty());
    // 2 x len + 1 characters wrap over the 80-column rows.
    std::string shown = Row(1) + Row(2) + Row(3) + Row(4) + Row(5) + Row(6) + Row(7);
    EXPECT_EQ(shown, pattern + pattern + "!") << len;
  }
  // The same text split at a few places, including inside the pattern.
  std::string pattern(255, 'q');
  std::string text = Bytes({22, 25, 255}) + pattern + Bytes({1}) + "end";
  Outcome whole = Run(Emulation::Avatar, {text});
  for (size_t cut : {1u, 2u, 3u, 100u, 258u, 259u}) {
    Outcome split = Run(Emulation::Avatar, {text.substr(0, cut), text.substr(cut)});
    EXPECT_TRUE(split == whole) << cut << Difference(whole, split);
  }
}

}  // namespace
}  // namespace zuro::test
