#include "platform/terminal_view.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/platform/terminal_view_pty.h"
#include "tests/support/platform_fixture.h"

namespace zuro {
namespace {

using test::Visible;

// A screen of blanks in light grey, cursor home.
struct Screen {
  uint8_t cells[kScreenBytes];
  int cursorColumn = 0, cursorRow = 0;
  Screen() {
    for (int i = 0; i < kScreenBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 7;
    }
  }
  void Put(int column, int row, uint8_t ch, uint8_t attr = 7) {
    cells[row * 160 + column * 2] = ch;
    cells[row * 160 + column * 2 + 1] = attr;
  }
  void Text(int column, int row, const std::string& text, uint8_t attr = 7) {
    for (size_t i = 0; i < text.size(); ++i)
      Put(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  }
  ScreenFrame Frame() const { return {cells, cursorColumn, cursorRow}; }
};

char32_t DecodeOne(std::string_view utf8) {
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
  if (utf8.size() == 1 && b(0) < 0x80) return b(0);
  if (utf8.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80)
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (utf8.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0xFFFFFFFF;
}

TEST(Cp437Test, GlyphsAsTheSysopsTerminalShowsThem) {
  const struct {
    uint8_t ch;
    const char* utf8;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x04, "♦"}, {0x07, "•"}, {0x0D, "♪"},
      {0x10, "►"}, {0x18, "↑"}, {0x19, "↓"}, {'A', "A"},  {'~', "~"},  {0x7F, "⌂"}, {0x80, "Ç"},
      {0x82, "é"}, {0x9B, "¢"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xB3, "│"}, {0xC4, "─"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"},
      {0xE1, "ß"}, {0xE3, "π"}, {0xF8, "°"}, {0xFB, "√"}, {0xFE, "■"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(Cp437Utf8(c.ch)), c.utf8) << static_cast<int>(c.ch);
}

TEST(Cp437Test, EveryCharacterIsOneValidGlyphThatMapsBack) {
  for (int i = 1; i < 256; ++i) {
    std::string_view glyph = Cp437Utf8(static_cast<uint8_t>(i));
    char32_t cp = DecodeOne(glyph);
    ASSERT_NE(cp, 0xFFFFFFFF) << i;
    EXPECT_EQ(Cp437FromUnicode(cp), i) << i;
  }
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);  // the euro sign is not in the code page
}

TEST(SgrTest, PcColoursInTerminalOrder) {
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},                             // light grey on black
      {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},  // PC blue is ANSI 4
      {0x04, "\x1b[0;31;40m"},                             // PC red is ANSI 1
      {0x06, "\x1b[0;33;40m"},                             // brown
      {0x09, "\x1b[0;94;40m"},                             // light blue
      {0x0F, "\x1b[0;97;40m"},                             // white
      {0x1F, "\x1b[0;97;44m"},                             // white on blue
      {0x4E, "\x1b[0;93;41m"},                             // yellow on red
      {0x70, "\x1b[0;30;47m"},                             // black on light grey
      {0x8C, "\x1b[0;91;40;5m"},                           // blinking light red
      {0xFD, "\x1b[0;95;47;5m"},                           // blinking light magenta on light grey
      {0xF5, "\x1b[0;35;47;5m"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Visible(SgrForAttribute(c.attr)), Visible(c.sgr)) << static_cast<int>(c.attr);
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { renderer.Render(screen.Frame()); }  // the terminal shows the screen
  TerminalRenderer renderer;
  Screen screen;
};

TEST_F(RendererTest, TheFirstFrameClearsAndDrawsEveryCell) {
  TerminalRenderer fresh;
  screen.Put(79, 24, 0xFE, 0x1F);
  std::string out = fresh.Render(screen.Frame());
  std::string start = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l\x1b[1;1H\x1b[0;37;40m    ";
  EXPECT_EQ(Visible(out.substr(0, start.size())), Visible(start));
  // Every row begins with a position: the terminal's cursor after the last column is
  // nothing to rely on.
  for (int row = 1; row <= 25; ++row)
    EXPECT_NE(out.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos);
  // The last cell follows its neighbour without a move, then the cursor goes home.
  std::string end = "\x1b[0;97;44m■\x1b[1;1H\x1b[?25h";
  EXPECT_EQ(Visible(out.substr(out.size() - end.size())), Visible(end));
}

TEST_F(RendererTest, AnUnchangedScreenDrawsNothing) {
  EXPECT_EQ(renderer.Render(screen.Frame()), "");
}

TEST_F(RendererTest, OnlyChangedCellsAreDrawn) {
  screen.Put(10, 5, 'X');
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())),
            Visible("\x1b[?25l\x1b[6;11HX\x1b[1;1H\x1b[?25h"));
  screen.Put(10, 5, 'Y');
  screen.Put(11, 5, 'Z', 0x09);
  screen.Put(3, 20, 0xC9, 0x09);
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())),
            Visible("\x1b[?25l\x1b[6;11HY\x1b[0;94;40mZ\x1b[21;4H╔\x1b[1;1H\x1b[?25h"));
  // The same character in a new colour is a change too.
  screen.Put(3, 20, 0xC9, 0x8C);
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())),
            Visible("\x1b[?25l\x1b[21;4H\x1b[0;91;40;5m╔\x1b[1;1H\x1b[?25h"));
}

TEST_F(RendererTest, TheCursorFollowsTheConsole) {
  screen.cursorColumn = 3;
  screen.cursorRow = 2;
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())), Visible("\x1b[3;4H"));
  EXPECT_EQ(renderer.Render(screen.Frame()), "");
  screen.cursorRow = 25;  // off the screen: hidden
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())), Visible("\x1b[?25l"));
  screen.cursorRow = 0;
  screen.cursorColumn = 0;
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())), Visible("\x1b[1;1H\x1b[?25h"));
  // Drawing that ends where the cursor belongs needs no move back.
  screen.Put(0, 0, 'Q');
  screen.cursorColumn = 1;
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())), Visible("\x1b[?25l\x1b[1;1HQ\x1b[?25h"));
}

TEST_F(RendererTest, ASmallTerminalGetsOnlyWhatFitsAndInvalidateRedrawsAll) {
  renderer.SetSize(40, 10);
  std::string full = renderer.Render(screen.Frame());
  EXPECT_EQ(full.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);  // a new size starts afresh
  EXPECT_EQ(full.find("\x1b[11;1H"), std::string::npos);
  screen.Put(50, 5, 'X');
  EXPECT_EQ(renderer.Render(screen.Frame()), "");
  screen.Put(30, 5, 'W');
  EXPECT_EQ(Visible(renderer.Render(screen.Frame())),
            Visible("\x1b[?25l\x1b[6;31HW\x1b[1;1H\x1b[?25h"));
  renderer.Invalidate();
  EXPECT_EQ(renderer.Render(screen.Frame()).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(PlainTextTest, TheDoorsLastWordsStayReadable) {
  Screen s;
  s.Text(0, 1, "Error! ROZA.CFG not found!", 0x05);
  s.Text(0, 4, "below the cursor");
  EXPECT_EQ(Visible(TerminalRenderer::PlainText(s.cells, 2)),
            Visible("\x1b[0;35;40mError! ROZA.CFG not found!\x1b[0m\r\n"));
  s.Text(0, 3, "plain ");
  s.Text(6, 3, "and blue", 0x01);
  EXPECT_EQ(Visible(TerminalRenderer::PlainText(s.cells, 3)),
            Visible("\x1b[0;35;40mError! ROZA.CFG not found!\x1b[0m\r\n\r\nplain \x1b[0;34;40mand "
                    "blue\x1b[0m\r\n"));
  EXPECT_EQ(TerminalRenderer::PlainText(Screen().cells, 24), "");
}

class TerminalViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    pty.StartReading();
  }
  termios Mode() {
    termios t{};
    tcgetattr(pty.Slave(), &t);
    return t;
  }
  test::PtyPair pty;
  termios before{};
  Screen screen;
};

TEST_F(TerminalViewTest, TakesTheTerminalMirrorsAndGivesItBack) {
  TerminalView view(pty.Slave(), [this] { return screen.Frame(); });
  view.SetPlainTextOnRestore(true);
  ASSERT_TRUE(view.Start());
  ASSERT_TRUE(pty.WaitFor("\x1b[?1049h"));
  termios raw = Mode();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);  // the sysop's Ctrl-C is a key
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u);

  screen.Text(0, 0, "Hi \x03", 0x0E);
  screen.cursorColumn = 4;
  view.Draw();
  ASSERT_TRUE(pty.WaitFor("Hi ♥\x1b[?25h"));  // the cursor shown again ends a frame
  pty.Take();

  view.Suspend();  // a program runs: the normal screen, the terminal as it was
  ASSERT_TRUE(pty.WaitFor("\x1b[?1049l"));
  pty.Take();
  EXPECT_EQ(Mode().c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
  view.Refresh();
  view.Draw();  // nothing is drawn meanwhile

  view.Resume();  // everything drawn again
  ASSERT_TRUE(pty.WaitFor("\x1b[1;5H\x1b[?25h"));
  std::string resumed = pty.Take();
  EXPECT_EQ(resumed.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(resumed.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(resumed.find("Hi ♥"), std::string::npos);
  EXPECT_EQ(Mode().c_lflag & (ECHO | ICANON), 0u);

  view.Restore();
  ASSERT_TRUE(pty.WaitFor("\r\n"));
  std::string restored = pty.Take();
  EXPECT_EQ(Visible(restored), Visible(std::string(TerminalRenderer::LeaveSequence()) +
                                       "\x1b[0;93;40mHi ♥\x1b[0m\r\n"));
  termios after = Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  view.Restore();  // again: nothing more
  view.Refresh();
  ASSERT_EQ(write(pty.Slave(), "#", 1), 1);
  ASSERT_TRUE(pty.WaitFor("#"));
  EXPECT_EQ(pty.Take(), "#");
}

// Refreshes are kept to a few a tick; one that comes too soon is owed, so that a door
// which then waits long for a key still gets its last output onto the sysop's screen.
TEST_F(TerminalViewTest, ARefreshTooSoonIsOwedUntilTheNextFrame) {
  TerminalView view(pty.Slave(), [this] { return screen.Frame(); });
  ASSERT_TRUE(view.Start());
  EXPECT_EQ(view.RedrawOwedInUs(), 0u);
  view.Draw();
  screen.Text(0, 0, "PressAnyKey", 0x07);
  view.Refresh();  // right after a frame: not drawn now
  uint64_t owed = view.RedrawOwedInUs();
  EXPECT_GT(owed, 0u);
  EXPECT_LE(owed, 20000u);  // a fraction of a tick
  usleep(static_cast<useconds_t>(owed));
  EXPECT_GE(view.RedrawOwedInUs(), 1u);  // still owed until drawn, now due at once
  view.Refresh();
  ASSERT_TRUE(pty.WaitFor("PressAnyKey"));
  EXPECT_EQ(view.RedrawOwedInUs(), 0u);
  view.Restore();
  EXPECT_EQ(view.RedrawOwedInUs(), 0u);
}

TEST_F(TerminalViewTest, TheLeaveSequenceResetsColoursMarginsAndCursor) {
  std::string leave(TerminalRenderer::LeaveSequence());
  EXPECT_NE(leave.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?7h"), std::string::npos);
  EXPECT_EQ(leave.rfind("\x1b[?1049l"), leave.size() - 8);
}

TEST(TerminalViewStartTest, ADescriptorThatIsNoTerminalIsNotTaken) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Screen screen;
  TerminalView view(fds[1], [&] { return screen.Frame(); });
  EXPECT_FALSE(view.Start());
  view.Refresh();
  view.Restore();
  close(fds[1]);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);  // not one byte was written
  close(fds[0]);
}

TEST(NoScreenViewTest, AHeadlessNodeHasAViewThatDoesNothing) {
  auto view = MakeNoScreenView();
  ASSERT_NE(view, nullptr);
  view->Refresh();
  view->Suspend();
  view->Resume();
  view->Restore();
  view->Restore();
}

}  // namespace
}  // namespace zuro
