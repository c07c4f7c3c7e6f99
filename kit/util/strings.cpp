/*
 * Formats numbers, dates and times as text, reads numbers back, and pads, trims and capitalises
 * byte strings. The padding routines pass through Cut first, so an overlong text is shortened to
 * kMaxText before its width is considered. StrToLong and HexToByte capitalise through UpCaseChar,
 * which lets them test for A to F alone. DateStr and TimeStr need a clock in P() before they are
 * called, and WriteDirect puts its cells straight into ScreenMemory() without moving the console's
 * cursor.
 */
#include "kit/util/strings.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/program_end.h"

namespace zuro {

namespace {

std::string TwoDigits(unsigned value) {
  char buf[4];
  // The remainder keeps the result at two digits, which with the closing zero fits the buffer.
  std::snprintf(buf, sizeof buf, "%02u", value % 100);
  return buf;
}

// Code page 437 lower-case letters that have a capital in the character set.
char Cp437Capital(unsigned char c) {
  // The codes are above 127, so the caller passes an unsigned char: as a signed char they would be
  // negative and match no case.
  switch (c) {
    case 129: return static_cast<char>(154);
    case 130: return static_cast<char>(144);
    case 132: return static_cast<char>(142);
    case 134: return static_cast<char>(143);
    case 135: return static_cast<char>(128);
    case 145: return static_cast<char>(146);
    case 148: return static_cast<char>(153);
    case 164: return static_cast<char>(165);
    default: return static_cast<char>(c);
  }
}

}  // namespace

std::string Cut(std::string_view text, size_t n) {
  return std::string(text.substr(0, n < text.size() ? n : text.size()));
}

std::string LongToStr(int32_t value) {
  if (value <= 0) return "0";
  std::string digits;
  while (value > 0) {
    // Digits come out lowest first, so each goes in at the front: 305 gives "5", "05", "305".
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  }
  return digits;
}

std::string CharStr(char ch, uint8_t count) { return std::string(count, ch); }

// A text longer than width is not cut to it, only to kMaxText. As width is at most 255, padding
// cannot exceed that limit either.
std::string PadLeftWith(std::string_view text, uint8_t width, char fill) {
  std::string out = Cut(text, kMaxText);
  if (out.size() < width) out.insert(0, width - out.size(), fill);
  return out;
}

std::string PadLeft(std::string_view text, uint8_t width) { return PadLeftWith(text, width, ' '); }

std::string PadRightWith(std::string_view text, uint8_t width, char fill) {
  std::string out = Cut(text, kMaxText);
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

std::string PadRight(std::string_view text, uint8_t width) {
  return PadRightWith(text, width, ' ');
}

void WriteDirect(uint8_t column, uint8_t row, std::string_view text) {
  if (row > 24) RunError(255);
  if (column > 79) return;
  size_t count = text.size() < 80 ? text.size() : 80;
  // What would pass the right edge is dropped: at column 75 a text of ten characters writes five.
  if (count > static_cast<size_t>(80 - column)) count = static_cast<size_t>(80 - column);
  // A cell is two bytes, the character and then its attribute. Control characters are stored as
  // glyphs here, not acted on.
  uint8_t* cell = ScreenMemory() + row * kScreenColumns * 2 + column * 2;
  for (size_t i = 0; i < count; ++i) {
    cell[i * 2] = static_cast<uint8_t>(text[i]);
    cell[i * 2 + 1] = Console().TextAttr;
  }
}

std::string DateStr() {
  DosDate d = P().clock->Today();
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + TwoDigits(d.year % 100u);
}

std::string TimeStr(bool withSeconds, bool withHundredths) {
  DosTime t = P().clock->Now();
  std::string out = TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
  if (withSeconds) out += ":" + TwoDigits(t.second);
  if (withHundredths) out += "." + TwoDigits(t.hundredths);
  return out;
}

char LastChar(std::string_view text) { return text.empty() ? '\0' : text.back(); }

bool IsBlankChar(char ch) {
  // Where char is signed, code 255 would read as -1 and never equal 255.
  unsigned char c = static_cast<unsigned char>(ch);
  return c == 0 || c == 9 || c == 32 || c == 255;
}

std::string TrimLeading(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlankChar(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string TrimTrailing(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsBlankChar(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string TrimBlanks(std::string_view text) { return TrimLeading(TrimTrailing(text)); }

std::string AddBackslash(std::string_view directory) {
  std::string dir = TrimBlanks(directory);
  // "C:" stays as it is, since a backslash would turn the drive's current directory into its root.
  // An empty name stays empty for the like reason, and a text already at kMaxText has no room for
  // one more.
  if (!dir.empty() && dir.back() != ':' && dir.back() != '\\' && dir.size() < kMaxText) dir += '\\';
  return dir;
}

char UpCaseChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  return Cp437Capital(c);
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

int32_t StrToLong(std::string_view text) {
  std::string t = TrimBlanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < t.size() && t[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= t.size()) return 0;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    char c = UpCaseChar(t[i]);
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * (hex ? 16 : 10) + digit;
    // Checked at every digit, so value cannot overflow 64 bits however long the text. Exactly
    // 0x80000000 passes, because "-2147483648" is valid; without the minus sign the range test
    // after the loop turns it into 0.
    if (value > 0x80000000LL) return 0;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL || value < -0x80000000LL) return 0;
  return static_cast<int32_t>(value);
}

std::string ByteToHex(uint8_t value) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

uint8_t HexToByte(std::string_view text) {
  uint8_t value = 0;
  for (char ch : text) {
    char c = UpCaseChar(ch);
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      continue;
    // The cast keeps the low eight bits, so the last two hex digits count: "1F3" gives F3. Other
    // characters are skipped.
    value = static_cast<uint8_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace zuro
