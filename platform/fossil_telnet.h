// The telnet layer of a raw telnet line that the host hands over after it has negotiated
// the session itself. Out of the line come only the caller's own bytes; into it, byte 255
// goes doubled. The door never answers a negotiation: the host already settled the
// options, and a reply from us to what is only the client's acknowledgement would undo
// them (or start a negotiation loop with the client).
//
// Input rules:
//   IAC IAC                 one 255
//   IAC WILL|WONT|DO|DONT x removed
//   IAC SB ... IAC SE       removed (IAC IAC inside is part of the removed text)
//   IAC anything else       removed (NOP, GA, AYT, a stray SE ...)
//   CR NUL, CR LF           CR: a telnet client's Enter is one key to the door. The CR is
//                           handed on at once, the NUL or LF that follows is dropped when
//                           it comes, so an Enter never waits for the next packet.
// The filter is a state machine with nothing but its state between calls, so the same
// bytes give the same result however the line splits them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuro {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;
}  // namespace telnet

class TelnetInputFilter {
 public:
  // Filters `size` bytes from the line into `out`, which has room for `size` bytes and may
  // be `in` itself (the result is never longer than the input). Returns the bytes kept.
  size_t Filter(const uint8_t* in, size_t size, uint8_t* out);
  void Reset() { *this = TelnetInputFilter{}; }

 private:
  enum class State : uint8_t {
    Data,     // the caller's bytes
    Command,  // after IAC
    Option,   // after IAC WILL/WONT/DO/DONT: the option byte
    Sub,      // inside IAC SB ...
    SubIac,   // IAC inside a subnegotiation
  };
  State state_ = State::Data;
  bool afterCr_ = false;  // the last data byte was CR: a NUL or LF now belongs to it
};

// The bytes of `ch` on a telnet line: 255 doubled. Returns how many were written to out.
inline size_t TelnetEncode(uint8_t ch, uint8_t out[2]) {
  out[0] = ch;
  if (ch != telnet::kIac) return 1;
  out[1] = telnet::kIac;
  return 2;
}

// A whole run on a telnet line, the same bytes as TelnetEncode of each in turn: the
// stretches between two 255s are copied as they are. out has room for 2 * count bytes.
// Returns the bytes of the encoded run.
size_t TelnetEncodeRun(const uint8_t* in, size_t count, uint8_t* out);

}  // namespace zuro
