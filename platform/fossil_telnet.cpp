/*
 * Strips telnet commands from the bytes a line brings in and doubles byte 255 in those going out.
 * Filter keeps its place in a command or after a CR in members between calls, while
 * TelnetEncodeRun depends on its arguments alone.
 */
#include "platform/fossil_telnet.h"

#include <cstring>

namespace zuro {

size_t TelnetInputFilter::Filter(const uint8_t* in, size_t size, uint8_t* out) {
  using namespace telnet;
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        // afterCr_ is left as it is here, so CR, a removed command, then LF still drops the LF.
        if (b == kIac) {
          state_ = State::Command;
        } else if (afterCr_ && (b == 0 || b == '\n')) {
          afterCr_ = false;
        } else {
          afterCr_ = b == '\r';
          out[kept++] = b;
        }
        break;
      case State::Command:
        if (b == kIac) {
          afterCr_ = false;
          out[kept++] = kIac;
          state_ = State::Data;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::Option;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;
        }
        break;
      case State::Option: state_ = State::Data; break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac: state_ = b == kSe ? State::Data : State::Sub; break;
    }
  }
  return kept;
}

size_t TelnetEncodeRun(const uint8_t* in, size_t count, uint8_t* out) {
  using namespace telnet;
  const uint8_t* const end = in + count;
  uint8_t* o = out;
  while (in < end) {
    // The bytes 65 255 66 take two rounds: 65 and the doubled 255, then 66 alone, ending at the
    // break.
    const void* found = std::memchr(in, kIac, static_cast<size_t>(end - in));
    const uint8_t* iac = found != nullptr ? static_cast<const uint8_t*>(found) : end;
    std::memcpy(o, in, static_cast<size_t>(iac - in));
    o += iac - in;
    in = iac;
    if (in == end) break;
    *o++ = kIac;
    *o++ = kIac;
    ++in;
  }
  return static_cast<size_t>(o - out);
}

}  // namespace zuro
