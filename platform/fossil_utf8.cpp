#include "platform/fossil_utf8.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/terminal_view.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZURO_UTF8_WIDE_ENCODER 1
#endif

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

#ifdef ZURO_UTF8_WIDE_ENCODER
// Sixteen characters at a time, on processors with the byte permutes and the byte compress
// of AVX-512: the three bytes of each character's form are looked up in three tables of
// the upper half at once, laid out three lanes a character, and the lanes past each
// form's length squeezed out. The same bytes as the table of single forms, which the
// tables are made from.
struct WideForms {
  alignas(64) uint8_t plane[3][128];  // byte k of the form of 128 + i
  alignas(64) uint8_t length[128];
};

const WideForms& Wide() {
  static const WideForms wide = [] {
    WideForms w{};
    for (unsigned i = 0; i < 128; ++i) {
      uint8_t bytes[3] = {};
      w.length[i] = static_cast<uint8_t>(Utf8Encode(static_cast<uint8_t>(128 + i), bytes));
      for (unsigned k = 0; k < 3; ++k) w.plane[k][i] = bytes[k];
    }
    return w;
  }();
  return wide;
}

// Lane 3i + k of the result takes byte k of character i: the three planes lie side by side
// in one register (character i's byte k at lane 16k + i). Lanes 48 and up are never used.
struct WideLanes {
  alignas(64) std::array<uint8_t, 64> from{};       // the lane of the side-by-side planes
  alignas(64) std::array<uint8_t, 64> character{};  // i
  alignas(64) std::array<uint8_t, 64> byte{};       // k; 255 past lane 47, never inside a form
};
constexpr WideLanes kWideLanes = [] {
  WideLanes l{};
  for (unsigned lane = 0; lane < 64; ++lane) {
    const unsigned i = lane / 3, k = lane % 3;
    l.from[lane] = static_cast<uint8_t>(lane < 48 ? 16 * k + i : 0);
    l.character[lane] = static_cast<uint8_t>(lane < 48 ? i : 0);
    l.byte[lane] = static_cast<uint8_t>(lane < 48 ? k : 255);
  }
  return l;
}();

bool WideEncoderUsable() {
  static const bool usable = __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi") &&
                             __builtin_cpu_supports("avx512vbmi2");
  return usable;
}

// Encodes blocks of sixteen characters; returns the bytes written, exactly the forms.
// GCC 12's own AVX-512 headers start some results from an undefined register, which its
// -Wmaybe-uninitialized takes for a read of one (a false positive of that release).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) size_t EncodeWide(
    const uint8_t* in, size_t blocks, uint8_t* out) {
  const WideForms& w = Wide();
  const __m512i plane0Low = _mm512_load_si512(w.plane[0]);
  const __m512i plane0High = _mm512_load_si512(w.plane[0] + 64);
  const __m512i plane1Low = _mm512_load_si512(w.plane[1]);
  const __m512i plane1High = _mm512_load_si512(w.plane[1] + 64);
  const __m512i plane2Low = _mm512_load_si512(w.plane[2]);
  const __m512i plane2High = _mm512_load_si512(w.plane[2] + 64);
  const __m512i lengthLow = _mm512_load_si512(w.length);
  const __m512i lengthHigh = _mm512_load_si512(w.length + 64);
  const __m512i from = _mm512_load_si512(kWideLanes.from.data());
  const __m512i character = _mm512_load_si512(kWideLanes.character.data());
  const __m512i byte = _mm512_load_si512(kWideLanes.byte.data());
  const __m512i one = _mm512_set1_epi8(1);
  uint8_t* o = out;
  for (size_t b = 0; b < blocks; ++b, in += 16) {
    const __m512i c = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    const __mmask64 high = _mm512_movepi8_mask(c);
    // The tables are indexed by the low seven bits: the upper half's own place.
    const __m512i first =
        _mm512_mask_blend_epi8(high, c, _mm512_permutex2var_epi8(plane0Low, c, plane0High));
    const __m512i second = _mm512_permutex2var_epi8(plane1Low, c, plane1High);
    const __m512i third = _mm512_permutex2var_epi8(plane2Low, c, plane2High);
    const __m512i length =
        _mm512_mask_blend_epi8(high, one, _mm512_permutex2var_epi8(lengthLow, c, lengthHigh));
    __m512i side = _mm512_inserti32x4(first, _mm512_castsi512_si128(second), 1);
    side = _mm512_inserti32x4(side, _mm512_castsi512_si128(third), 2);
    const __m512i lanes = _mm512_permutexvar_epi8(from, side);
    const __mmask64 inForm =
        _mm512_cmpgt_epu8_mask(_mm512_permutexvar_epi8(character, length), byte);
    const unsigned n = static_cast<unsigned>(std::popcount(static_cast<uint64_t>(inForm)));
    _mm512_mask_storeu_epi8(o, (uint64_t{1} << n) - 1, _mm512_maskz_compress_epi8(inForm, lanes));
    o += n;
  }
  return static_cast<size_t>(o - out);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

size_t Utf8EncodeRun(const uint8_t* in, size_t count, uint8_t* out) {
  uint8_t* o = out;
#ifdef ZURO_UTF8_WIDE_ENCODER
  if (count >= 16 && WideEncoderUsable()) {
    const size_t blocks = count / 16;
    o += EncodeWide(in, blocks, o);
    in += blocks * 16;
    count -= blocks * 16;
  }
#endif
  return static_cast<size_t>(o - out) + Utf8EncodeRunByTable(in, count, o);
}

size_t Utf8EncodeRunByTable(const uint8_t* in, size_t count, uint8_t* out) {
  const uint32_t* const forms = Forms().form;
  uint8_t* o = out;
  const uint8_t* const end = in + count;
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
