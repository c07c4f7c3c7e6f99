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
    char32_t cp = 0;
    Utf8Decoder::Step step = decoder_.Take(b, &cp);
    if (step == Utf8Decoder::Step::CutShort) {
      // The character was cut off: it counts as one unknown one, and b starts afresh.
      out[kept++] = kUnknown;
      step = decoder_.Take(b, &cp);
    }
    switch (step) {
      case Utf8Decoder::Step::Pending: break;
      case Utf8Decoder::Step::Character:
        out[kept++] = cp < 0x80 ? static_cast<uint8_t>(cp) : FromCodePoint(cp);
        break;
      case Utf8Decoder::Step::Malformed:
      case Utf8Decoder::Step::CutShort: out[kept++] = kUnknown; break;
    }
  }
  return kept;
}

}  // namespace zuro
