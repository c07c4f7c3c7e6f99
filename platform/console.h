// The text console library on the 80x25 screen memory: text window, cursor within the
// window, text attribute, clearing, line insert and delete, and character output with the
// console's own handling of bell, backspace, line feed and carriage return. The kit also
// writes the screen memory directly (status line, AVATAR area operations). It is the same
// code in tests and on a node; the sysop's terminal view only mirrors it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuro {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

struct ConsoleState {
  // Window corners, 1-based screen coordinates, inclusive.
  uint8_t windowLeft = 1, windowTop = 1, windowRight = 80, windowBottom = 25;
  // Cursor, 0-based screen coordinates.
  uint8_t cursorColumn = 0, cursorRow = 0;
  uint8_t TextAttr = 7;
  bool DirectVideo = true;
  bool CheckSnow = false;
};

ConsoleState& Console();
// The 4000 bytes of screen memory: cell (c, r), 0-based, at r * 160 + c * 2.
uint8_t* ScreenMemory();
// Points the screen memory at a shared mapping (a live view file), copying what is there.
void UseScreenMemory(uint8_t* memory);
// Fresh console: full window, cursor home, attribute 7, blank screen in attribute 7.
void ResetConsole();

namespace crt {
void Window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);  // refused if outside
void GotoXY(uint8_t x, uint8_t y);  // within the window, 1-based; outside is ignored
uint8_t WhereX();                   // within the window, 1-based
uint8_t WhereY();
void TextColor(uint8_t colour);       // 0-15, +128 (or any of bits 4-7) for blink
void TextBackground(uint8_t colour);  // 0-7
void LowVideo();
void HighVideo();
void ClrScr();
void ClrEol();
void InsLine();
void DelLine();
void WriteChar(uint8_t ch);  // bell, backspace, LF, CR handled; others are glyphs
// The same for a run of characters: the glyphs between two control characters go into
// the screen memory a row at a time.
void WriteText(const uint8_t* bytes, size_t count);
bool KeyPressed();
uint8_t ReadKey();
void Delay(uint16_t ms);
void NoSound();
}  // namespace crt

}  // namespace zuro
