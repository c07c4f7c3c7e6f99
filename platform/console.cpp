#include "platform/console.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace zuro {

namespace {

ConsoleState console;
uint8_t ownScreen[kScreenBytes];
uint8_t* screen = ownScreen;

uint8_t* Cell(int column, int row) { return screen + row * kScreenColumns * 2 + column * 2; }

void FillRow(int row, int fromColumn, int toColumn, uint8_t attr) {
  for (int c = fromColumn; c <= toColumn; ++c) {
    uint8_t* cell = Cell(c, row);
    cell[0] = ' ';
    cell[1] = attr;
  }
}

// Window bounds, 0-based.
int Left() { return console.windowLeft - 1; }
int Top() { return console.windowTop - 1; }
int Right() { return console.windowRight - 1; }
int Bottom() { return console.windowBottom - 1; }

void ScrollUpFrom(int row) {
  for (int r = row; r < Bottom(); ++r)
    std::memmove(Cell(Left(), r), Cell(Left(), r + 1),
                 static_cast<size_t>(Right() - Left() + 1) * 2);
  FillRow(Bottom(), Left(), Right(), console.TextAttr);
}

void ScrollDownFrom(int row) {
  for (int r = Bottom(); r > row; --r)
    std::memmove(Cell(Left(), r), Cell(Left(), r - 1),
                 static_cast<size_t>(Right() - Left() + 1) * 2);
  FillRow(row, Left(), Right(), console.TextAttr);
}

void LineFeed() {
  if (console.cursorRow < Bottom())
    ++console.cursorRow;
  else
    ScrollUpFrom(Top());
}

}  // namespace

ConsoleState& Console() { return console; }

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

void GotoXY(uint8_t x, uint8_t y) {
  int column = Left() + x - 1;
  int row = Top() + y - 1;
  if (x < 1 || y < 1 || column > Right() || row > Bottom()) return;
  console.cursorColumn = static_cast<uint8_t>(column);
  console.cursorRow = static_cast<uint8_t>(row);
}

uint8_t WhereX() { return static_cast<uint8_t>(console.cursorColumn - Left() + 1); }
uint8_t WhereY() { return static_cast<uint8_t>(console.cursorRow - Top() + 1); }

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

void DelLine() {
  for (int r = console.cursorRow; r < Bottom(); ++r)
    std::memmove(Cell(Left(), r), Cell(Left(), r + 1),
                 static_cast<size_t>(Right() - Left() + 1) * 2);
  FillRow(Bottom(), Left(), Right(), console.TextAttr);
}

void WriteChar(uint8_t ch) {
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

void WriteText(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    uint8_t ch = bytes[i];
    int room = Right() - console.cursorColumn + 1;
    if (ch == 7 || ch == 8 || ch == 10 || ch == 13 || room <= 0 ||
        console.cursorRow >= kScreenRows) {
      WriteChar(ch);
      ++i;
      continue;
    }
    uint8_t* cell = Cell(console.cursorColumn, console.cursorRow);
    const uint8_t attr = console.TextAttr;
    const size_t limit = std::min<size_t>(static_cast<size_t>(room), count - i);
    const uint8_t* from = bytes + i;
    size_t n = 0;
    for (; n < limit; ++n) {
      ch = from[n];
      // Bell, backspace, line feed and return act instead of showing.
      if (ch <= 13 && ((1u << ch) & ((1u << 7) | (1u << 8) | (1u << 10) | (1u << 13))) != 0) break;
      cell[2 * n] = ch;
      cell[2 * n + 1] = attr;
    }
    i += n;
    if (n < static_cast<size_t>(room)) {
      console.cursorColumn = static_cast<uint8_t>(console.cursorColumn + n);
    } else {
      // The last glyph went into the window's right column: the cursor wraps.
      console.cursorColumn = static_cast<uint8_t>(Left());
      LineFeed();
    }
  }
}

bool KeyPressed() { return P().keyboard && P().keyboard->KeyPressed(); }

uint8_t ReadKey() { return P().keyboard ? P().keyboard->ReadKey() : 0; }

void Delay(uint16_t ms) {
  if (P().clock) P().clock->Delay(ms);
}

void NoSound() {}

}  // namespace crt

}  // namespace zuro
