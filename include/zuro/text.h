// Writing to the caller and the sysop's screen at once. Every write passes the kit's
// output pipeline: AVATAR commands and ANSI sequences reach the caller unchanged and are
// drawn on the sysop's screen; the host's display codes in it (backquote codes such as
// "`A14:", Ctrl-F and Ctrl-K codes) are carried out. Text a caller typed must never go
// that way: write it with WriteCallersText.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuro::kit {

// One write operation: the text goes through the pipeline, then the kit polls.
void WriteText(std::string_view text);

namespace write_detail {
inline void Append(std::string& out, std::string_view v) { out += v; }
inline void Append(std::string& out, const char* v) { out += v; }
inline void Append(std::string& out, char v) { out += v; }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void Append(std::string& out, T v) {
  out += std::to_string(v);
}
}  // namespace write_detail

// Any number of texts, characters and integers (in decimal), as one write.
template <class... Items>
void Write(const Items&... items) {
  std::string text;
  (write_detail::Append(text, items), ...);
  WriteText(text);
}
// The same, then a line end (CR LF).
template <class... Items>
void WriteLn(const Items&... items) {
  Write(items..., "\r\n");
}

// Text a caller typed (a one-liner, a name, a chat line), shown exactly as typed and
// never read for codes: a backquote shows as a backquote, and each control character
// as a caret and its letter ("^F", "^["), so nobody's terminal or session can be steered
// by what another caller wrote.
void WriteCallersText(std::string_view text);

// Colours 0-15 for the text, 0-7 for the background; add kBlink to a text colour.
enum Colour : uint8_t {
  kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGray,
  kDarkGray, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};
inline constexpr uint8_t kBlink = 16;

// Colour, cursor and clearing on both screens, with the shortest command the caller's
// terminal understands; nothing is sent when nothing changes.
void DoorTextColor(uint8_t colour);
void DoorTextBackground(uint8_t colour);
void DoorLowVideo();
void DoorHighVideo();
void DoorGotoXY(uint8_t column, uint8_t row);  // from 1, 1 at the top left
void DoorClrScr();
void DoorClrEol();
void DoorRepeatChar(char ch, uint8_t count);
uint8_t CursorColumn();
uint8_t CursorRow();
// The last row the door may write on: 23 while the sysop's status line holds the bottom
// two rows, else 25.
uint8_t LastTextRow();

}  // namespace zuro::kit
