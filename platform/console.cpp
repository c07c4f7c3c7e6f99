#include "platform/console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/every_step.h"
#include "platform/platform.h"

namespace zuro {

namespace {

ConsoleState console;
uint8_t ownScreen[kScreenBytes];
uint8_t* screen = ownScreen;

uint8_t* Cell(int column, int row) { return screen + row * kScreenColumns * 2 + column * 2; }

ZURO_EVERY_STEP void FillRow(int row, int fromColumn, int toColumn, uint8_t attr) {
  if (toColumn < fromColumn) return;
  // Eight blank cells at a time: every scroll of the screen blanks a whole row.
  uint8_t blanks[16];
  for (size_t i = 0; i < sizeof blanks; i += 2) {
    blanks[i] = ' ';
    blanks[i + 1] = attr;
  }
  uint8_t* cell = Cell(fromColumn, row);
  size_t left = static_cast<size_t>(toColumn - fromColumn + 1) * 2;
  for (; left >= sizeof blanks; left -= sizeof blanks, cell += sizeof blanks)
    std::memcpy(cell, blanks, sizeof blanks);
  std::memcpy(cell, blanks, left);
}

// The control characters the console acts on instead of showing: bell, backspace, line
// feed and carriage return.
constexpr std::array<bool, 256> kActsOnConsole = [] {
  std::array<bool, 256> acts{};
  acts[7] = acts[8] = acts[10] = acts[13] = true;
  return acts;
}();

// Window bounds, 0-based.
int Left() { return console.windowLeft - 1; }
int Top() { return console.windowTop - 1; }
int Right() { return console.windowRight - 1; }
int Bottom() { return console.windowBottom - 1; }

// The rows from row to the window's bottom one line up, a blank line at the bottom.
void ScrollUpFrom(int row) {
  const int left = Left(), right = Right(), bottom = Bottom();
  if (left == 0 && right == kScreenColumns - 1) {
    // A window as wide as the screen: its rows lie one after the other in screen memory
    // and move as one block.
    if (row < bottom)
      std::memmove(Cell(0, row), Cell(0, row + 1),
                   static_cast<size_t>(bottom - row) * kScreenColumns * 2);
  } else {
    for (int r = row; r < bottom; ++r)
      std::memmove(Cell(left, r), Cell(left, r + 1), static_cast<size_t>(right - left + 1) * 2);
  }
  FillRow(bottom, left, right, console.TextAttr);
}

// The rows from row to the window's bottom one line down, a blank line at row.
void ScrollDownFrom(int row) {
  const int left = Left(), right = Right(), bottom = Bottom();
  if (left == 0 && right == kScreenColumns - 1) {
    if (row < bottom)
      std::memmove(Cell(0, row + 1), Cell(0, row),
                   static_cast<size_t>(bottom - row) * kScreenColumns * 2);
  } else {
    for (int r = bottom; r > row; --r)
      std::memmove(Cell(left, r), Cell(left, r - 1), static_cast<size_t>(right - left + 1) * 2);
  }
  FillRow(row, left, right, console.TextAttr);
}

void LineFeed() {
  if (console.cursorRow < Bottom())
    ++console.cursorRow;
  else
    ScrollUpFrom(Top());
}

// One character: bell, backspace, line feed and return act, every other one shows.
ZURO_EVERY_STEP void OneCharacter(uint8_t ch) {
  switch (ch) {
    case 7:  // bell: the sysop's console stays silent on Linux
      return;
    case 8:
      if (console.cursorColumn > Left()) --console.cursorColumn;
      return;
    case 10: LineFeed(); return;
    case 13: console.cursorColumn = static_cast<uint8_t>(Left()); return;
    default: break;
  }
  uint8_t* cell = Cell(console.cursorColumn, console.cursorRow);
  cell[0] = ch;
  cell[1] = console.TextAttr;
  if (console.cursorColumn < Right()) {
    ++console.cursorColumn;
  } else {
    console.cursorColumn = static_cast<uint8_t>(Left());
    LineFeed();
  }
}

// Text written a row at a time: the glyphs between two control characters go into the
// screen memory up to the window's right column, where the cursor wraps. Kept out of
// WriteText's short runs, which then need no registers saved.
ZURO_EVERY_STEP [[gnu::noinline]] void WriteRows(const uint8_t* bytes, size_t count) {
  const uint8_t* const end = bytes + count;
  while (bytes < end) {
    const int column = console.cursorColumn;
    const int row = console.cursorRow;
    const int room = console.windowRight - column;  // cells left, this one included
    if (kActsOnConsole[*bytes] || room <= 0 || row >= kScreenRows) {
      OneCharacter(*bytes++);
      continue;
    }
    uint8_t* cell = Cell(column, row);
    const uint8_t attr = console.TextAttr;
    const size_t limit =
        std::min<size_t>(static_cast<size_t>(room), static_cast<size_t>(end - bytes));
    size_t n = 0;
    do {
      cell[2 * n] = bytes[n];
      cell[2 * n + 1] = attr;
    } while (++n < limit && !kActsOnConsole[bytes[n]]);
    bytes += n;
    if (n < static_cast<size_t>(room)) {
      console.cursorColumn = static_cast<uint8_t>(column + n);
    } else {
      // The last glyph went into the window's right column: the cursor wraps.
      console.cursorColumn = static_cast<uint8_t>(Left());
      LineFeed();
    }
  }
}

}  // namespace

ZURO_EVERY_STEP ConsoleState& Console() { return console; }

uint8_t* ScreenMemory() { return screen; }

void UseScreenMemory(uint8_t* memory) {
  uint8_t* target = memory ? memory : ownScreen;
  if (target != screen) std::memcpy(target, screen, kScreenBytes);
  screen = target;
}

void ResetConsole() {
  console = ConsoleState{};
  for (int r = 0; r < kScreenRows; ++r) FillRow(r, 0, kScreenColumns - 1, 7);
}

namespace crt {

void Window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  // The console refuses a window that is empty or leaves the screen.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  console.windowLeft = left;
  console.windowTop = top;
  console.windowRight = right;
  console.windowBottom = bottom;
  console.cursorColumn = static_cast<uint8_t>(left - 1);
  console.cursorRow = static_cast<uint8_t>(top - 1);
}

ZURO_EVERY_STEP void GotoXY(uint8_t x, uint8_t y) {
  int column = Left() + x - 1;
  int row = Top() + y - 1;
  if (x < 1 || y < 1 || column > Right() || row > Bottom()) return;
  console.cursorColumn = static_cast<uint8_t>(column);
  console.cursorRow = static_cast<uint8_t>(row);
}

ZURO_EVERY_STEP uint8_t WhereX() { return static_cast<uint8_t>(console.cursorColumn - Left() + 1); }
ZURO_EVERY_STEP uint8_t WhereY() { return static_cast<uint8_t>(console.cursorRow - Top() + 1); }

void TextColor(uint8_t colour) {
  // Blink rides on any of bits 4-7, as the console library takes it.
  uint8_t fg = colour & 0x0F;
  uint8_t blink = (colour & 0xF0) ? 0x80 : 0;
  console.TextAttr = static_cast<uint8_t>((console.TextAttr & 0x70) | fg | blink);
}

void TextBackground(uint8_t colour) {
  console.TextAttr = static_cast<uint8_t>((console.TextAttr & 0x8F) | ((colour & 7) << 4));
}

void LowVideo() { console.TextAttr = static_cast<uint8_t>(console.TextAttr & 0xF7); }
void HighVideo() { console.TextAttr = static_cast<uint8_t>(console.TextAttr | 0x08); }

void ClrScr() {
  for (int r = Top(); r <= Bottom(); ++r) FillRow(r, Left(), Right(), console.TextAttr);
  console.cursorColumn = static_cast<uint8_t>(Left());
  console.cursorRow = static_cast<uint8_t>(Top());
}

void ClrEol() { FillRow(console.cursorRow, console.cursorColumn, Right(), console.TextAttr); }

void InsLine() { ScrollDownFrom(console.cursorRow); }

void DelLine() { ScrollUpFrom(console.cursorRow); }

void WriteChar(uint8_t ch) { OneCharacter(ch); }

ZURO_EVERY_STEP void WriteText(const uint8_t* bytes, size_t count) {
  // Art writes a colour change before nearly every run of one or two characters: a run
  // that ends before the window's right column is written here with no more work than
  // its cells. The rest (a control character, a wrap) continues one row at a time.
  const size_t column = console.cursorColumn;
  const size_t row = console.cursorRow;
  if (count - 1 < 2 && column + count < console.windowRight && row < kScreenRows) {
    // One glyph or two, the most common runs of all, with no test of which it is: the
    // second cell takes the second glyph or keeps what it holds (the window goes on
    // past it either way).
    const uint8_t first = bytes[0], last = bytes[count - 1];
    if (!(kActsOnConsole[first] | kActsOnConsole[last])) {
      uint8_t* cell = screen + (row * kScreenColumns + column) * 2;
      const uint8_t attr = console.TextAttr;
      // A mask, not a branch: whether a run has one glyph or two is up to the art.
      const uint8_t two = static_cast<uint8_t>(-static_cast<int>(count == 2));
      const uint8_t secondGlyph = static_cast<uint8_t>((last & two) | (cell[2] & ~two));
      const uint8_t secondAttr = static_cast<uint8_t>((attr & two) | (cell[3] & ~two));
      cell[0] = first;
      cell[1] = attr;
      cell[2] = secondGlyph;
      cell[3] = secondAttr;
      console.cursorColumn = static_cast<uint8_t>(column + count);
      return;
    }
  }
  if (column + count < console.windowRight && row < kScreenRows) {
    uint8_t* cell = screen + (row * kScreenColumns + column) * 2;
    const uint8_t attr = console.TextAttr;
    const uint8_t* at = bytes;
    const uint8_t* const end = bytes + count;
    for (; at < end && !kActsOnConsole[*at]; ++at, cell += 2) {
      cell[0] = *at;
      cell[1] = attr;
    }
    console.cursorColumn = static_cast<uint8_t>(column + static_cast<size_t>(at - bytes));
    if (at == end) return;
    count = static_cast<size_t>(end - at);
    bytes = at;
  }
  WriteRows(bytes, count);
}

ZURO_EVERY_STEP bool KeyPressed() { return P().keyboard && P().keyboard->KeyPressed(); }

uint8_t ReadKey() { return P().keyboard ? P().keyboard->ReadKey() : 0; }

void Delay(uint16_t ms) {
  if (P().clock) P().clock->Delay(ms);
}

void NoSound() {}

}  // namespace crt

}  // namespace zuro
