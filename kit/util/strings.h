// Text and number routines shared by the whole kit. Texts are byte strings in code page
// 437; a result never exceeds 255 characters. No state: pure functions, except the date,
// the time and the direct screen write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

inline constexpr size_t kMaxText = 255;

// The first n characters (all of a shorter text).
std::string Cut(std::string_view text, size_t n);

std::string LongToStr(int32_t value);  // "0" for zero and every negative value
std::string CharStr(char ch, uint8_t count);
std::string PadLeftWith(std::string_view text, uint8_t width, char fill);
std::string PadLeft(std::string_view text, uint8_t width);
std::string PadRightWith(std::string_view text, uint8_t width, char fill);
std::string PadRight(std::string_view text, uint8_t width);
// Into screen memory at column, row (from 0) in the console's attribute; no wrap. A row
// above 24 is run-time error 255.
void WriteDirect(uint8_t column, uint8_t row, std::string_view text);
std::string DateStr();                                                       // MM-DD-YY
std::string TimeStr(bool withSeconds = false, bool withHundredths = false);  // HH:MM[:SS][.hh]
char LastChar(std::string_view text);
bool IsBlankChar(char ch);  // 0, tab, space, 255
std::string TrimLeading(std::string_view text);
std::string TrimTrailing(std::string_view text);
std::string TrimBlanks(std::string_view text);
std::string AddBackslash(std::string_view directory);
char UpCaseChar(char ch);
std::string UpperCase(std::string_view text);
int32_t StrToLong(std::string_view text);  // 0 for anything that is not wholly a number
std::string ByteToHex(uint8_t value);
uint8_t HexToByte(std::string_view text);

}  // namespace zuro
