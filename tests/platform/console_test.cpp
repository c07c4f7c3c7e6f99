#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text_stream.h"
#include "tests/support/platform_fixture.h"

namespace zuro::test {
namespace {

class ConsoleTest : public PlatformTest {};

TEST_F(ConsoleTest, WritesWrapAtTheWindowEdgeAndScrollInsideIt) {
  crt::Window(11, 3, 20, 5);
  for (char c : std::string("abcdefghijKLMNOPQRSTuvwxyz0123456789!"))
    crt::WriteChar(static_cast<uint8_t>(c));
  // Three rows of ten: the first row scrolled away, the window holds the last three.
  EXPECT_EQ(Row(3), std::string(10, ' ') + "KLMNOPQRST");
  EXPECT_EQ(Row(4), std::string(10, ' ') + "uvwxyz0123");
  EXPECT_EQ(Row(5), std::string(10, ' ') + "456789!");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(crt::WhereX(), 8);
  EXPECT_EQ(crt::WhereY(), 3);
}

TEST_F(ConsoleTest, ARunOfTextLeavesTheScreenAsItsCharactersOneByOne) {
  struct Case {
    const char* what;
    std::string text;
    uint8_t left, top, right, bottom;  // the window
    uint8_t x, y;                      // where the cursor starts in it
  };
  std::string art;
  for (int i = 0; i < 700; ++i)
    art += static_cast<char>(i % 9 == 0 ? 13 : i % 13 == 0 ? 10 : i % 31 == 0 ? 8 : 'a' + i % 26);
  const Case cases[] = {
      {"plain text", "Hello, caller", 1, 1, 80, 25, 1, 1},
      {"up to the right edge exactly", std::string(80, 'x') + "y", 1, 1, 80, 25, 1, 1},
      {"wrapping and scrolling in a window", "abcdefghijKLMNOPQRSTuvwxyz0123456789!", 11, 3, 20, 5,
       1, 1},
      {"control characters between glyphs", std::string("ab\bX\rY\n\tZ\x07", 10), 1, 1, 80, 25, 78,
       25},
      {"a long mixed text", art, 5, 2, 60, 20, 3, 4},
      {"block graphics", std::string(300, '\xDB'), 1, 1, 80, 25, 40, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> byChar, byRun;
    uint8_t charX = 0, charY = 0;
    for (bool run : {false, true}) {
      ResetConsole();
      Console().TextAttr = 0x1E;
      crt::Window(c.left, c.top, c.right, c.bottom);
      crt::GotoXY(c.x, c.y);
      if (run) {
        crt::WriteText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        byRun.assign(ScreenMemory(), ScreenMemory() + kScreenBytes);
        EXPECT_EQ(crt::WhereX(), charX);
        EXPECT_EQ(crt::WhereY(), charY);
      } else {
        for (char ch : c.text) crt::WriteChar(static_cast<uint8_t>(ch));
        byChar.assign(ScreenMemory(), ScreenMemory() + kScreenBytes);
        charX = crt::WhereX();
        charY = crt::WhereY();
      }
    }
    EXPECT_TRUE(byRun == byChar);
  }
}

TEST_F(ConsoleTest, ARunOfOneOrTwoLeavesTheCellsBesideItAsTheyWere) {
  // Art jumps over gaps with a cursor move, so the cell right of a short run is often
  // never written again: whatever it held must still be there, its attribute too.
  std::vector<uint8_t> screens[2];
  for (int byRuns = 0; byRuns < 2; ++byRuns) {
    ResetConsole();
    for (int i = 0; i < kScreenBytes; i += 2) {
      ScreenMemory()[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
      ScreenMemory()[i + 1] = static_cast<uint8_t>(0x20 + (i / 2) % 0x50);
    }
    const uint8_t glyphs[] = {0xB0, 0xDB};
    for (int k = 0; k < 700; ++k) {
      const size_t n = 1 + static_cast<size_t>(k % 3 == 0);
      Console().TextAttr = static_cast<uint8_t>(0x10 + k % 0x60);
      if (byRuns) {
        crt::WriteText(glyphs, n);
      } else {
        for (size_t i = 0; i < n; ++i) crt::WriteChar(glyphs[i]);
      }
      // A gap of one to three cells, then on; a new row now and then.
      const int column = Console().cursorColumn + 1 + k % 3;
      if (column < 76) {
        Console().cursorColumn = static_cast<uint8_t>(column);
      } else {
        Console().cursorColumn = static_cast<uint8_t>(k % 4);
        Console().cursorRow = static_cast<uint8_t>((Console().cursorRow + 1) % kScreenRows);
      }
    }
    screens[byRuns].assign(ScreenMemory(), ScreenMemory() + kScreenBytes);
  }
  EXPECT_TRUE(screens[0] == screens[1]);
}

TEST_F(ConsoleTest, ShortRunsOneAfterAnotherLeaveTheScreenAsTheirCharactersOneByOne) {
  // Art hands the console a run of one or two characters between two colour changes, so
  // runs start and end anywhere: before the right column, on it, across it, at a control
  // character, in a window as wide as the screen (whose rows scroll as one block) and in
  // a narrow one, starting at the window's last cell and outside it.
  std::string art;
  for (int i = 0; i < 2000; ++i)
    art += static_cast<char>(i % 97 == 0   ? 13
                             : i % 89 == 0 ? 10
                             : i % 71 == 0 ? 8
                             : i % 53 == 0 ? 7
                                           : 0xB0 + i % 7);
  struct Case {
    const char* what;
    uint8_t left, top, right, bottom;  // the window
    uint8_t column, row;               // where the cursor starts, 0-based on the screen
  };
  const Case cases[] = {
      {"the whole screen", 1, 1, 80, 25, 0, 0},
      {"above a status line", 1, 1, 80, 24, 79, 23},
      {"a narrow window", 11, 3, 30, 9, 29, 8},
      {"a cursor right of the window", 11, 3, 30, 9, 45, 4},
  };
  const size_t pieces[] = {1, 2, 1, 3, 2, 79, 80, 81, 1, 2, 19, 20, 21};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> screens[2];
    uint8_t cursors[2][2] = {};
    for (int byRuns = 0; byRuns < 2; ++byRuns) {
      ResetConsole();
      crt::Window(c.left, c.top, c.right, c.bottom);
      Console().cursorColumn = c.column;
      Console().cursorRow = c.row;
      const auto* bytes = reinterpret_cast<const uint8_t*>(art.data());
      for (size_t at = 0, k = 0; at < art.size(); ++k) {
        const size_t n = std::min(pieces[k % std::size(pieces)], art.size() - at);
        Console().TextAttr = static_cast<uint8_t>(0x10 + k % 0x70);
        if (byRuns) {
          crt::WriteText(bytes + at, n);
        } else {
          for (size_t i = 0; i < n; ++i) crt::WriteChar(bytes[at + i]);
        }
        at += n;
      }
      screens[byRuns].assign(ScreenMemory(), ScreenMemory() + kScreenBytes);
      cursors[byRuns][0] = Console().cursorColumn;
      cursors[byRuns][1] = Console().cursorRow;
    }
    EXPECT_TRUE(screens[0] == screens[1]);
    EXPECT_EQ(cursors[0][0], cursors[1][0]);
    EXPECT_EQ(cursors[0][1], cursors[1][1]);
  }
}

TEST_F(ConsoleTest, ScrollingMovesTheWindowRowsAndBlanksOneInTheAttribute) {
  // Line feed at the bottom, line insert and delete, in windows as wide as the screen
  // (moved as one block) and narrower ones (row by row): against a model of the rows.
  struct Case {
    uint8_t left, top, right, bottom;
  };
  for (const Case& c : {Case{1, 1, 80, 25}, Case{1, 1, 80, 24}, Case{1, 4, 80, 9},
                        Case{2, 4, 80, 9}, Case{1, 4, 79, 9}, Case{5, 1, 5, 25}}) {
    for (int operation = 0; operation < 3; ++operation) {
      SCOPED_TRACE(testing::Message()
                   << "window " << int(c.left) << "," << int(c.top) << "-" << int(c.right) << ","
                   << int(c.bottom) << " operation " << operation);
      ResetConsole();
      for (int i = 0; i < kScreenBytes; i += 2) {
        ScreenMemory()[i] = static_cast<uint8_t>('A' + i / 160);
        ScreenMemory()[i + 1] = static_cast<uint8_t>(i / 2 % 80);
      }
      std::vector<uint8_t> expected(ScreenMemory(), ScreenMemory() + kScreenBytes);
      crt::Window(c.left, c.top, c.right, c.bottom);
      Console().TextAttr = 0x4E;
      const int height = c.bottom - c.top + 1;
      const int from = operation == 0 ? 0 : height / 2;  // window row the move starts at
      crt::GotoXY(1, static_cast<uint8_t>(operation == 0 ? height : from + 1));
      if (operation == 0) crt::WriteChar(10);
      if (operation == 1) crt::InsLine();
      if (operation == 2) crt::DelLine();
      const int first = c.top - 1 + from, last = c.bottom - 1;
      auto cell = [&](int column, int row) { return expected.data() + row * 160 + column * 2; };
      for (int column = c.left - 1; column < c.right; ++column) {
        if (operation == 1) {
          for (int row = last; row > first; --row)
            std::memcpy(cell(column, row), cell(column, row - 1), 2);
        } else {
          for (int row = first; row < last; ++row)
            std::memcpy(cell(column, row), cell(column, row + 1), 2);
        }
        uint8_t* blank = cell(column, operation == 1 ? first : last);
        blank[0] = ' ';
        blank[1] = 0x4E;
      }
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ScreenMemory()));
    }
  }
}

TEST_F(ConsoleTest, ControlCharactersAreHandledAndTabIsAGlyph) {
  for (int c : {97, 98, 8, 88, 13, 89, 10, 9, 7}) crt::WriteChar(static_cast<uint8_t>(c));
  EXPECT_EQ(Row(1), "YX");
  EXPECT_EQ(CharAt(2, 2), '\t');
  EXPECT_EQ(crt::WhereX(), 3);
  EXPECT_EQ(crt::WhereY(), 2);
}

TEST_F(ConsoleTest, PositionsOutsideTheWindowAreIgnored) {
  crt::Window(1, 1, 80, 23);
  crt::GotoXY(5, 6);
  crt::GotoXY(5, 24);
  crt::GotoXY(81, 1);
  crt::GotoXY(0, 1);
  EXPECT_EQ(crt::WhereX(), 5);
  EXPECT_EQ(crt::WhereY(), 6);
}

TEST_F(ConsoleTest, InsertAndDeleteLineMoveOnlyTheWindowRows) {
  for (int r = 1; r <= 25; ++r) {
    crt::GotoXY(1, static_cast<uint8_t>(r));
    crt::WriteChar(static_cast<uint8_t>('A' + r - 1));
  }
  crt::Window(1, 1, 80, 23);
  crt::GotoXY(1, 2);
  crt::InsLine();
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "B");
  EXPECT_EQ(Row(23), "V");
  EXPECT_EQ(Row(24), "X");  // the status rows are outside the window
  crt::DelLine();
  EXPECT_EQ(Row(2), "B");
  EXPECT_EQ(Row(23), "");
}

TEST_F(ConsoleTest, AttributeSettersAndClearing) {
  crt::TextColor(14);
  crt::TextBackground(1);
  EXPECT_EQ(Console().TextAttr, 0x1E);
  crt::TextColor(0x13);  // any of bits 4-7: blink
  EXPECT_EQ(Console().TextAttr, 0x93);
  crt::LowVideo();
  crt::HighVideo();
  EXPECT_EQ(Console().TextAttr, 0x9B);
  crt::GotoXY(5, 1);
  crt::ClrEol();
  EXPECT_EQ(AttrAt(5, 1), 0x9B);
  EXPECT_EQ(AttrAt(4, 1), 7);
  crt::ClrScr();
  EXPECT_EQ(AttrAt(80, 25), 0x9B);
  EXPECT_EQ(crt::WhereX(), 1);
}

// Another device's handler may leave the position or the fill anywhere; the console's
// streams take only what their buffer holds.
TEST_F(ConsoleTest, TheConsoleStreamsNeverGoPastTheirBuffer) {
  BindConsoleStreams();
  TextStream& out = StdOut();
  out.buffer.fill('x');
  out.bufPos = 300;
  WriteTo(out);
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(2), std::string(48, 'x'));
  EXPECT_EQ(Row(3), "");
  BindConsoleStreams();
}

int overfullCalls = 0;

// Fills the whole buffer and claims more than it holds, then has nothing more.
int OverfullLine(TextStream& s) {
  s.bufPos = 0;
  if (overfullCalls++ > 0) {
    s.bufEnd = 0;
    return 0;
  }
  s.buffer.fill('a');
  s.bufEnd = 200;
  return 0;
}

TEST_F(ConsoleTest, ALineIsReadOnlyFromWhatTheBufferHolds) {
  TextStream in;
  in.mode = StreamMode::Input;
  in.inOut = OverfullLine;
  overfullCalls = 0;
  EXPECT_EQ(ReadLn(in), std::string(128, 'a'));
}

}  // namespace
}  // namespace zuro::test
