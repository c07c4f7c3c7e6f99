#include "platform/fossil_utf8.h"

#include <bit>
#include <cstring>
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

namespace {

// Each byte's form on the line in four bytes, so that it goes out with one store whatever
// its length, and that length.
struct RunForms {
  uint32_t form[256];
  uint8_t size[256];
};

const RunForms& Forms() {
  static const RunForms forms = [] {
    RunForms f{};
    for (unsigned ch = 0; ch < 256; ++ch) {
      uint8_t bytes[4] = {};
      f.size[ch] = static_cast<uint8_t>(Utf8Encode(static_cast<uint8_t>(ch), bytes));
      std::memcpy(&f.form[ch], bytes, sizeof bytes);
    }
    return f;
  }();
  return forms;
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

// Where the first byte with its high bit set lies in eight bytes loaded from memory.
size_t FirstHigh(uint64_t highBits) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(highBits)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(highBits)) / 8;
}

}  // namespace

size_t Utf8EncodeRun(const uint8_t* in, size_t count, uint8_t* out) {
  const RunForms& forms = Forms();
  const uint8_t* const end = in + count;
  uint8_t* o = out;
  // Each store stays inside the room: with r bytes still to read, at most 3 * (count - r)
  // have been written, so eight bytes (r >= 8) or a form of four (r >= 1) end before
  // 3 * count + 1.
  if (count >= 8) {
    const uint8_t* const lastWord = end - 8;
    while (in <= lastWord) {
      uint64_t word;
      std::memcpy(&word, in, sizeof word);
      // The eight go as they are; from the first high byte on they are written over.
      std::memcpy(o, &word, sizeof word);
      const uint64_t high = word & kHighBits;
      if (high == 0) {
        in += 8;
        o += 8;
        continue;
      }
      const size_t plain = FirstHigh(high);
      in += plain;
      o += plain;
      // The high byte, and those right behind it (blocks and lines come in rows).
      unsigned b = *in;
      do {
        const uint32_t form = forms.form[b];
        const size_t size = forms.size[b];
        std::memcpy(o, &form, sizeof form);
        o += size;
        if (++in == end) return static_cast<size_t>(o - out);
        b = *in;
      } while (b >= 0x80);
    }
  }
  for (; in < end; ++in) {
    const unsigned b = *in;
    std::memcpy(o, &forms.form[b], sizeof forms.form[0]);
    o += forms.size[b];
  }
  return static_cast<size_t>(o - out);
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
