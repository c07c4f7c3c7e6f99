/*
 * Assembles a code point over successive calls to Take, which share the bits gathered so far, the
 * continuation bytes still owed and the minimum for that length.
 */
#include "platform/utf8_decoder.h"

namespace zuro {

Utf8Decoder::Step Utf8Decoder::Take(uint8_t byte, char32_t* codePoint) {
  if (need_ > 0) {
    if ((byte & 0xC0) != 0x80) {
      need_ = 0;
      // The caller must offer this byte again: with need_ at 0 it is judged as a first byte.
      return Step::CutShort;
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (--need_ > 0) return Step::Pending;
    // E0 80 80 adds up to 0, below its minimum of 0x800.
    if (codePoint_ < minimum_ || codePoint_ > 0x10FFFF ||
        (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF))
      return Step::Malformed;
    *codePoint = codePoint_;
    return Step::Character;
  }
  if (byte < 0x80) {
    *codePoint = byte;
    return Step::Character;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    codePoint_ = byte & 0x1F;
    minimum_ = 0x80;
    need_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    codePoint_ = byte & 0x0F;
    minimum_ = 0x800;
    need_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    codePoint_ = byte & 0x07;
    minimum_ = 0x10000;
    need_ = 3;
  } else {
    return Step::Malformed;  // a stray continuation byte, or one that UTF-8 never uses
  }
  return Step::Pending;
}

}  // namespace zuro
