// Saving the local screen aside and writing it back, as around the sysop's shell.
#include <cstring>
#include <string>

#include "kit/console/screen_region.h"
#include "kit/console/status_line.h"
#include "kit/kit.h"
#include "kit/output/screen_control.h"
#include "kit/session/exit_info.h"
#include "platform/console.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

// Paint writes straight into screen memory, two bytes to a cell with the character before the
// attribute, and Screen copies the same bytes out, so whole screens compare as strings.
class ScreenRegionTest : public OutputTest {
 protected:
  static void Paint() {
    uint8_t* mem = ScreenMemory();
    // The cycles of 90 and 251 fall into step only after 22590 cells, so no two of the 2000 cells
    // are alike and a block put back in the wrong place shows. The lowest character is '!', so a
    // cleared cell can't pass for a painted one.
    for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
      mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
      mem[i * 2 + 1] = static_cast<uint8_t>(i % 251);
    }
  }
  static std::string Screen() {
    return std::string(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes);
  }
};

TEST_F(ScreenRegionTest, TheWholeScreenComesBackAroundAClearScreen) {
  Fresh(Emulation::Ansi);
  ShowStatusLine(11);  // page 1, drawn
  // Paint only the text rows: the status rows are the status line's.
  uint8_t* mem = ScreenMemory();
  for (int i = 0; i < kScreenColumns * 23; ++i) {
    mem[i * 2] = static_cast<uint8_t>('a' + i % 26);
    mem[i * 2 + 1] = static_cast<uint8_t>(i % 127);
  }
  crt::GotoXY(33, 7);
  Console().TextAttr = 0x1E;
  Writable(TerminalStateOf()).LastSentAttr = 0x1E;
  // Taken with page 1 drawn, so the comparison at the end covers the status rows as well as the
  // letters.
  std::string before = Screen();

  auto saved = SaveScreenRegion(1, 1, 80, 25);
  ASSERT_EQ(saved->bytes.size(), 8u + 80 * 2 * 25);
  // What the shell does with the screen meanwhile.
  ShowStatusLine(10);
  Console().TextAttr = 7;
  crt::ClrScr();
  Writable(TerminalStateOf()).LastSentAttr = 7;
  crt::GotoXY(1, 20);

  RestoreScreenRegion(std::move(saved));
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(crt::WhereX(), 33);
  EXPECT_EQ(crt::WhereY(), 7);
  EXPECT_EQ(Console().TextAttr, 0x1E);
  EXPECT_EQ(TerminalStateOf().LastSentAttr, 0x1E);
  // Page 10 turned the line off in between, so the restore has to bring back the page number too.
  EXPECT_EQ(Get(ExitInfo(), exitinfo::StatusLine), 1);
  EXPECT_EQ(Console().windowBottom, 23) << "the status line's window is back";
  EXPECT_WIRE(*this, "") << "nothing of this reaches the caller";
}

TEST_F(ScreenRegionTest, ASmallRegionGoesBackToItsPlace) {
  Fresh(Emulation::Ansi, [] { Paint(); });
  crt::GotoXY(4, 9);
  std::string before = Screen();
  auto saved = SaveScreenRegion(5, 2, 10, 3);
  ASSERT_EQ(saved->bytes.size(), 8u + 60);
  const uint8_t* b = saved->bytes.data();
  // The header holds column 5, row 2, the cursor at 4,9, then width 10 and height 3. Cells follow
  // from byte 8, 20 bytes to a row, so the second row starts at 28.
  EXPECT_EQ(std::string(b, b + 8), std::string({5, 2, 4, 9, 10, 3, 7, 10}));
  // Row 3 of the screen is the block's second row.
  EXPECT_EQ(std::memcmp(b + 8 + 20, ScreenMemory() + 2 * 160 + 4 * 2, 20), 0);

  crt::ClrScr();
  RestoreScreenRegion(std::move(saved));
  std::string after = Screen();
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      // Columns and rows count from 1: column 5 of row 2 is at 160 + 8 = 168.
      size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
      bool inside = row >= 2 && row <= 4 && col >= 5 && col <= 14;
      if (inside) {
        EXPECT_EQ(after.substr(at, 2), before.substr(at, 2)) << col << "," << row;
      } else {
        EXPECT_EQ(after[at], ' ') << col << "," << row;
      }
    }
  EXPECT_EQ(crt::WhereX(), 4);
  EXPECT_EQ(crt::WhereY(), 9);
}

TEST_F(ScreenRegionTest, AnEmptyRegionIsOnlyItsHeader) {
  Fresh(Emulation::Ansi, [] { Paint(); });
  std::string before = Screen();
  auto saved = SaveScreenRegion(1, 1, 80, 0);
  EXPECT_EQ(saved->bytes.size(), 8u);
  RestoreScreenRegion(std::move(saved));
  EXPECT_EQ(Screen(), before);
  RestoreScreenRegion(nullptr);  // nothing to give back
}

TEST_F(ScreenRegionTest, TheNextColourIsComputedAgainstTheSavedAttribute) {
  Fresh(Emulation::Ansi);
  Console().TextAttr = 0x1F;
  Writable(TerminalStateOf()).LastSentAttr = 0x1F;
  auto saved = SaveScreenRegion(1, 1, 10, 1);
  Console().TextAttr = 7;
  Writable(TerminalStateOf()).LastSentAttr = 7;
  RestoreScreenRegion(std::move(saved));
  // 0x1F and the wanted 0x0F differ only in the background, so one code goes out. Measured against
  // the 7 set in between, the background would already be black.
  DoorTextBackground(0);
  EXPECT_WIRE(*this, "\x1B[40m");
}

TEST_F(ScreenRegionTest, RegionsPastTheScreenAreCut) {
  Fresh(Emulation::Ansi, [] { Paint(); });
  std::string before = Screen();
  // Columns 75 to 80 and rows 24 to 25 are left of the 10 by 5 asked for. The header keeps the cut
  // size, 6 by 2, at 12 bytes a row.
  auto saved = SaveScreenRegion(75, 24, 10, 5);
  ASSERT_EQ(saved->bytes.size(), 8u + 6 * 2 * 2);
  EXPECT_EQ(saved->bytes[4], 6);
  EXPECT_EQ(saved->bytes[5], 2);
  EXPECT_EQ(std::memcmp(saved->bytes.data() + 8, ScreenMemory() + 23 * 160 + 74 * 2, 12), 0);
  EXPECT_EQ(std::memcmp(saved->bytes.data() + 20, ScreenMemory() + 24 * 160 + 74 * 2, 12), 0);
  crt::ClrScr();
  RestoreScreenRegion(std::move(saved));
  EXPECT_EQ(Screen().substr(24 * 160 + 74 * 2), before.substr(24 * 160 + 74 * 2));

  // An origin of 0 and a size of 255 both end up as the full screen.
  auto oversized = SaveScreenRegion(0, 0, 255, 255);
  EXPECT_EQ(oversized->bytes.size(), 8u + kScreenBytes);
  RestoreScreenRegion(std::move(oversized));
}

}  // namespace
}  // namespace zuro::test
