// The program's standard text streams, with a replaceable device: writes collect in a
// 128-byte buffer; the transfer handler runs when it is full and the flush handler at the
// end of every write operation; reads take from the buffer and call the transfer handler
// when it is empty. Before the kit binds its door device the streams are the console's.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

enum class StreamMode { Closed, Input, Output };

struct TextStream;
using StreamHandler = int (*)(TextStream&);  // returns 0 for success

inline constexpr uint16_t kStreamBufferSize = 128;

struct TextStream {
  StreamMode mode = StreamMode::Closed;
  uint16_t bufPos = 0;
  uint16_t bufEnd = 0;
  std::array<uint8_t, kStreamBufferSize> buffer{};
  StreamHandler open = nullptr;
  StreamHandler inOut = nullptr;  // transfer
  StreamHandler flush = nullptr;
  StreamHandler close = nullptr;
  std::string name;
  uint16_t handle = 0xFFFF;
  // The longest line a read keeps: further printable keys are neither echoed nor stored.
  // Never more than the buffer holds besides the line's CR LF.
  uint16_t lineLimit = kStreamBufferSize - 2;
};

TextStream& StdOut();
TextStream& StdIn();
// Both standard streams bound to the local console (the state at program start).
void BindConsoleStreams();
// True when the stream is the console's own output, holding nothing unwritten: a write
// on it is then exactly crt::WriteChar of each character.
bool IsPlainConsoleOutput(const TextStream& s);

// One write operation: each item appended, then the flush handler.
namespace stream_detail {
void Put(TextStream& s, uint8_t ch);
void PutText(TextStream& s, std::string_view text);
void PutNumber(TextStream& s, long long value);
void EndWrite(TextStream& s);

inline void PutItem(TextStream& s, std::string_view v) { PutText(s, v); }
inline void PutItem(TextStream& s, const std::string& v) { PutText(s, v); }
inline void PutItem(TextStream& s, const char* v) { PutText(s, v); }
inline void PutItem(TextStream& s, char v) { Put(s, static_cast<uint8_t>(v)); }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void PutItem(TextStream& s, T v) {
  PutNumber(s, static_cast<long long>(v));
}
}  // namespace stream_detail

template <class... Items>
void WriteTo(TextStream& s, const Items&... items) {
  (stream_detail::PutItem(s, items), ...);
  stream_detail::EndWrite(s);
}
template <class... Items>
void WriteLnTo(TextStream& s, const Items&... items) {
  WriteTo(s, items..., std::string_view("\r\n"));
}
template <class... Items>
void Write(const Items&... items) {
  WriteTo(StdOut(), items...);
}
template <class... Items>
void WriteLn(const Items&... items) {
  WriteLnTo(StdOut(), items...);
}

// One line from standard input without its line end, at most 255 characters kept.
std::string ReadLn(TextStream& s = StdIn());

// A line typed on a keyboard, left in an input stream's buffer the way DOS line input
// leaves it: the typed characters, then CR LF. Enter ends the line, Backspace rubs out
// the last character, extended keys and other control keys are ignored, and a full line
// takes no more. The console's own input and the door's share it, so a caller and a
// sysop edit a line alike; readKey gives the keys (an extended key as 0 and its scan
// code), echo shows what each accepted key did.
void ReadTypedLine(TextStream& s, uint8_t (*readKey)(), void (*echo)(std::string_view shown));

}  // namespace zuro
