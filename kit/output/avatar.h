// AVATAR, the terminal language of callers who choose it, written down once: the bytes
// that lead each command, how long each command is, and the commands the kit sends.
// The local emulation recognises the caller-bound stream by this table and the screen
// operations produce their commands from it, so the two can never disagree.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>

namespace zuro::avatar {

// The three lead bytes: clear screen on its own, a repeated character, and a command
// whose code follows.
inline constexpr uint8_t kClearScreen = 12;  // Ctrl-L
inline constexpr uint8_t kCommand = 22;      // Ctrl-V, code, arguments
inline constexpr uint8_t kRepeat = 25;       // Ctrl-Y, character, count

// The codes after Ctrl-V.
enum class Code : uint8_t {
  Attribute = 1,  // attribute (blink bit cleared)
  BlinkOn = 2,
  Up = 3,
  Down = 4,
  Left = 5,
  Right = 6,
  ClearEol = 7,
  Goto = 8,  // row, column
  InsertOn = 9,
  ScrollUp = 10,    // lines, top, left, bottom, right
  ScrollDown = 11,  // lines, top, left, bottom, right
  ClearArea = 12,   // attribute, rows, columns
  FillArea = 13,    // attribute, character, rows, columns
  DeleteChar = 14,
  RepeatPattern = 25,  // length, pattern, count
};

// Length in bytes of a repeated character, lead byte included.
inline constexpr size_t kRepeatLength = 3;

// Length in bytes of the Ctrl-V command with each code, lead byte included: 0 = not a
// command, kVariable = the pattern repeat, whose length comes in its third byte.
inline constexpr uint8_t kVariable = 0xFF;
inline constexpr uint8_t kCommandLength[26] = {
    0,  // 0
    3,  // 1  attribute
    2,  // 2  blink on
    2,  // 3  up
    2,  // 4  down
    2,  // 5  left
    2,  // 6  right
    2,  // 7  clear to end of line
    4,  // 8  goto row, column
    2,  // 9  insert mode on
    7,  // 10 scroll area up
    7,  // 11 scroll area down
    5,  // 12 clear area
    6,  // 13 fill area
    2,  // 14 delete character
    0,         0, 0, 0, 0, 0, 0, 0, 0, 0,
    kVariable,  // 25 pattern repeat
};

constexpr uint8_t CommandLength(uint8_t code) {
  return code < sizeof kCommandLength ? kCommandLength[code] : 0;
}

// Whether a byte leads an AVATAR command.
constexpr bool LeadsCommand(uint8_t c) {
  return c == kClearScreen || c == kCommand || c == kRepeat;
}

// Every byte's answer to LeadsCommand, for scanning long texts a byte at a time.
inline constexpr std::array<bool, 256> kLeadsCommand = [] {
  std::array<bool, 256> leads{};
  for (size_t c = 0; c < leads.size(); ++c) leads[c] = LeadsCommand(static_cast<uint8_t>(c));
  return leads;
}();

// How many bytes from the front of text lead no command.
inline size_t PlainRun(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && !kLeadsCommand[static_cast<uint8_t>(text[n])]) ++n;
  return n;
}

// The commands the kit sends, as bytes for the line.
inline std::string Command(Code code) {
  return {static_cast<char>(kCommand), static_cast<char>(code)};
}
inline std::string Attribute(uint8_t attr) {
  return {static_cast<char>(kCommand), static_cast<char>(Code::Attribute),
          static_cast<char>(attr & 0x7F)};
}
inline std::string Goto(uint8_t row, uint8_t column) {
  return {static_cast<char>(kCommand), static_cast<char>(Code::Goto), static_cast<char>(row),
          static_cast<char>(column)};
}
inline std::string ClearScreen() { return std::string(1, static_cast<char>(kClearScreen)); }
inline std::string Repeat(char ch, uint8_t count) {
  return {static_cast<char>(kRepeat), ch, static_cast<char>(count)};
}

}  // namespace zuro::avatar
