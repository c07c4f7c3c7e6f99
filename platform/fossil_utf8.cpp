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

// Each byte's form on the line in the low three bytes of a word and the form's length in
// the top one, so that one load gives both and the form goes out with one store whatever
// its length (the length lands past the form, where the next form or nothing counted goes).
struct RunForms {
  uint32_t form[256];
};

const RunForms& Forms() {
  static const RunForms forms = [] {
    RunForms f{};
    for (unsigned ch = 0; ch < 256; ++ch) {
      uint8_t bytes[4] = {};
      bytes[3] = static_cast<uint8_t>(Utf8Encode(static_cast<uint8_t>(ch), bytes));
      std::memcpy(&f.form[ch], bytes, sizeof bytes);
    }
    return f;
  }();
  return forms;
}

static_assert(std::endian::native == std::endian::little, "a form's bytes from the low end");

// One character's form, stored whole; returns where the next one goes.
uint8_t* PutForm(const uint32_t* forms, uint8_t* o, unsigned ch) {
  const uint32_t form = forms[ch];
  std::memcpy(o, &form, sizeof form);
  return o + (form >> 24);
}

}  // namespace

size_t Utf8EncodeRun(const uint8_t* in, size_t count, uint8_t* out) {
  const uint32_t* const forms = Forms().form;
  const uint8_t* const end = in + count;
  uint8_t* o = out;
  // Eight bytes at a time, each by the table, taken out of the word already read, one
  // after the other without a test per byte or per word: in art the upper half comes
  // every few bytes, at places no branch predicts, and a test that let eight plain bytes
  // go as they are cost art more than it saved plain text. Each store stays inside the
  // room: with r bytes still to read, at most 3 * (count - r)
  // have been written, so eight bytes (r >= 8) or a form of four (r >= 1) end before
  // 3 * count + 1.
  if (count >= 8) {
    const uint8_t* const lastWord = end - 8;
    for (; in <= lastWord; in += 8) {
      uint64_t word;
      std::memcpy(&word, in, sizeof word);
      o = PutForm(forms, o, static_cast<uint8_t>(word));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 8));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 16));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 24));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 32));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 40));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 48));
      o = PutForm(forms, o, static_cast<uint8_t>(word >> 56));
    }
  }
  for (; in < end; ++in) o = PutForm(forms, o, *in);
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
