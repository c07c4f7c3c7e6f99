#include "platform/fossil_utf8.h"

#include <string_view>

#include "platform/terminal_view.h"

namespace zuro {

namespace {

constexpr uint8_t kUnknown = '?';

// The PC byte for a decoded character: only the upper half, never a control byte.
uint8_t FromCodePoint(char32_t cp) {
  int pc = Cp437FromUnicode(cp);
  return pc >= 128 ? static_cast<uint8_t>(pc) : kUnknown;
}

}  // namespace

size_t Utf8Encode(uint8_t ch, uint8_t out[3]) {
  if (ch < 128) {
    out[0] = ch;
    return 1;
  }
  std::string_view glyph = Cp437Utf8(ch);
  size_t n = glyph.size() < 3 ? glyph.size() : 3;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(glyph[i]);
  return n;
}

size_t Utf8InputDecoder::Decode(const uint8_t* in, size_t size, uint8_t* out) {
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = in[i];  // read before anything is written over it
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
        if (--need_ == 0) {
          bool valid = codePoint_ >= minimum_ && codePoint_ <= 0x10FFFF &&
                       !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
          out[kept++] = valid ? FromCodePoint(codePoint_) : kUnknown;
        }
        continue;
      }
      // The character was cut off: it counts as one unknown one, and b starts afresh.
      need_ = 0;
      out[kept++] = kUnknown;
    }
    if (b < 0x80) {
      out[kept++] = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      codePoint_ = b & 0x1F;
      minimum_ = 0x80;
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      codePoint_ = b & 0x0F;
      minimum_ = 0x800;
      need_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      codePoint_ = b & 0x07;
      minimum_ = 0x10000;
      need_ = 3;
    } else {
      out[kept++] = kUnknown;  // a stray continuation byte, or one that UTF-8 never uses
    }
  }
  return kept;
}

}  // namespace zuro
