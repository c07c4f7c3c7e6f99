// The UTF-8 layer of a line whose caller's terminal speaks UTF-8 rather than the PC
// character set (the ,utf8 option of a port).
//
// Out to the caller: bytes 0-127 go as they are, so ANSI sequences, control bytes and
// plain text are untouched; each byte 128-255 goes as the UTF-8 form of the glyph the PC
// draws for it (box drawing, blocks, accented letters). UTF-8 never holds byte 255, so a
// telnet line needs no IAC doubling on top.
//
// In from the caller: ASCII as it is; a UTF-8 character whose glyph the PC character set
// has above 127 becomes that byte; everything else (characters it lacks, glyphs that the
// PC shows only for control bytes, malformed or overlong sequences, surrogates, bytes that
// are no UTF-8 at all) becomes "?", one per character or stray byte. A control byte typed
// by the caller stays a control byte; a character never turns into one.
//
// AVATAR's commands carry raw parameter bytes (attributes, counts, the character to
// repeat), which this layer would change: the kit refuses ,utf8 for an AVATAR caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/utf8_decoder.h"

namespace zuro {

// The bytes of `ch` on a UTF-8 line. Returns how many were written to out (1 to 3).
size_t Utf8Encode(uint8_t ch, uint8_t out[3]);

// The room Utf8EncodeRun needs for `count` characters: three bytes each, and one more that
// the last form may write over without counting it.
constexpr size_t Utf8RunRoom(size_t count) { return count * 3 + 1; }
// A whole run of characters on a UTF-8 line, the same bytes as Utf8Encode of each in turn:
// sixteen characters at a time where the processor has AVX-512's byte permutes, the rest
// by Utf8EncodeRunByTable. out has room for Utf8RunRoom(count) bytes, of which it may write
// over some past the returned length. Returns the bytes of the encoded run.
size_t Utf8EncodeRun(const uint8_t* in, size_t count, uint8_t* out);
// The same run by the table made from Utf8Encode alone, eight characters a word: what
// Utf8EncodeRun does on any other processor and for the last few characters everywhere
// (kept callable so that both ways are checked on whatever processor runs the checks).
// Same room and result as Utf8EncodeRun.
size_t Utf8EncodeRunByTable(const uint8_t* in, size_t count, uint8_t* out);

class Utf8InputDecoder {
 public:
  // How many bytes of room must be kept free in front of the next input: 1 while a
  // character begun in the last input is unfinished (if the next byte breaks it, its "?"
  // comes out before that byte), else 0.
  size_t Reserve() const { return decoder_.Pending() ? 1 : 0; }
  // Decodes `size` line bytes at `in` into `out`, which may be `in` itself or lie up to
  // Reserve() bytes before it: output never overtakes the byte being read. Returns the
  // bytes written. The state between calls is only the unfinished character, so the
  // same bytes give the same result however the line splits them.
  size_t Decode(const uint8_t* in, size_t size, uint8_t* out);
  void Reset() { decoder_.Reset(); }

 private:
  Utf8Decoder decoder_;
};

}  // namespace zuro
