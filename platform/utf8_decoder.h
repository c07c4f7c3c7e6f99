// The program's one UTF-8 decoder, a byte at a time, for both streams that bring UTF-8
// to the PC world: the caller's line on a ,utf8 port and the sysop's terminal. It checks
// what UTF-8 allows (lead bytes C2 to F4, continuation bytes, no overlong form, no
// surrogate, nothing above U+10FFFF); what each stream makes of a character the PC
// character set lacks, or of a malformed one, is that stream's own business.
#pragma once

#include <cstdint>

namespace zuro {

class Utf8Decoder {
 public:
  enum class Step : uint8_t {
    Pending,    // a character has begun and needs more bytes
    Character,  // *codePoint holds a whole character (ASCII included)
    Malformed,  // the byte, or the character it ended, is no UTF-8
    CutShort,   // the character begun before was cut off; the byte was not taken
  };

  // Whether a character has begun and is not finished.
  bool Pending() const { return need_ > 0; }
  Step Take(uint8_t byte, char32_t* codePoint);
  void Reset() { *this = Utf8Decoder{}; }

 private:
  char32_t codePoint_ = 0;
  char32_t minimum_ = 0;  // the smallest code point the sequence's length may carry
  int need_ = 0;          // continuation bytes still to come
};

}  // namespace zuro
