#include "platform/fossil_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lcg.h"

namespace zuro {
namespace {

std::string Encode(const std::string& pc) {
  std::string out;
  for (unsigned char c : pc) {
    uint8_t bytes[3];
    size_t n = Utf8Encode(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

// The caller's bytes in the pieces given, each decoded the way the driver does it: read
// behind the room the decoder asks for, decoded in place towards the front.
std::string Decode(const std::vector<std::string>& pieces) {
  Utf8InputDecoder decoder;
  std::string out;
  for (const std::string& piece : pieces) {
    size_t lead = decoder.Reserve();
    std::vector<uint8_t> buffer(lead + piece.size() + 1, 0xEE);
    std::copy(piece.begin(), piece.end(), buffer.begin() + static_cast<long>(lead));
    size_t n = decoder.Decode(buffer.data() + lead, piece.size(), buffer.data());
    EXPECT_LE(n, piece.size() + lead);
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return out;
}

// Whole, byte by byte, and split in two at every point: the same every time.
std::string DecodeEverySplit(const std::string& bytes) {
  std::string whole = Decode({bytes});
  std::vector<std::string> single;
  for (char c : bytes) single.emplace_back(1, c);
  EXPECT_EQ(Decode(single), whole) << "byte by byte";
  for (size_t at = 1; at < bytes.size(); ++at)
    EXPECT_EQ(Decode({bytes.substr(0, at), bytes.substr(at)}), whole) << "split at " << at;
  return whole;
}

TEST(FossilUtf8, OutputKeepsSequencesAndControlsAndTurnsTheUpperHalfIntoUtf8) {
  // Text, an ANSI colour, the corners and lines of ROZA.ANS's frame, shades and blocks.
  EXPECT_EQ(Encode("Mail \x1b[1;33m\xda\xc4\xc4\xbf\r\n\xb3\xb1\xdb\xdc\xb3\x07\x08"),
            "Mail \x1b[1;33m\u250c\u2500\u2500\u2510\r\n\u2502\u2592\u2588\u2584\u2502\x07\x08");
  EXPECT_EQ(Encode("\xc9\xcd\xbb\xc8\xbc\xba"), "\u2554\u2550\u2557\u255a\u255d\u2551");
  // Every byte below 128 is itself (the PC's glyphs for controls are the console's).
  for (int c = 0; c < 128; ++c)
    EXPECT_EQ(Encode(std::string(1, static_cast<char>(c))), std::string(1, static_cast<char>(c)));
  // 255 is a glyph too (no-break space), never a telnet IAC on the line.
  EXPECT_EQ(Encode("\xff"), "\u00a0");
  for (int c = 128; c < 256; ++c) {
    std::string e = Encode(std::string(1, static_cast<char>(c)));
    EXPECT_GE(e.size(), 2u) << c;
    EXPECT_EQ(e.find('\xff'), std::string::npos) << c;
  }
}

TEST(FossilUtf8, InputComesBackInThePcCharacterSetWhateverTheSplit) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"box drawing and blocks", "\u250c\u2500\u2510\u2502\u2591\u2588",
       "\xda\xc4\xbf\xb3\xb0\xdb"},
      {"accents", "caf\u00e9 \u00fcber \u00a3",
       "caf\x82 \x81"
       "ber \x9c"},
      {"keys and sequences", "a\x1b[A\r\x03\x7f", "a\x1b[A\r\x03\x7f"},
      {"a character the PC lacks", "\u20ac\U0001F600x", "??x"},
      {"a glyph the PC shows only for a control byte", "\u263a\u2302", "??"},
      {"a stray continuation byte",
       "\x80"
       "a",
       "?a"},
      {"a cut-off character",
       "\xe2\x94"
       "a\xc3",
       "?a"},
      {"bytes UTF-8 never uses", "\xc0\xaf\xff\xf8", "????"},
      {"overlong", "\xe0\x80\xaf", "?"},
      {"a surrogate", "\xed\xa0\x80", "?"},
      {"beyond the last code point", "\xf4\x90\x80\x80", "?"},
      {"a Latin-1 terminal's e acute, then Enter", "\xe9\r", "?\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeEverySplit(c.in), c.out);
  }
}

TEST(FossilUtf8, EveryGlyphOfTheUpperHalfGoesThereAndBack) {
  std::string all;
  for (int c = 128; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Decode({Encode(all)}), all);
}

// A run encoded whole: the bytes of each character in turn, nothing written past the room
// the encoder asks for (the guard bytes behind it stay), and no byte read past the run (the
// run lies in a buffer of its own size, which the sanitizer build watches). Both ways of
// encoding a run are checked, whichever of them this processor's door would take.
using RunEncoder = size_t (*)(const uint8_t*, size_t, uint8_t*);
std::string EncodeRunChecked(const std::string& pc, RunEncoder encode) {
  const std::vector<uint8_t> in(pc.begin(), pc.end());
  const size_t room = Utf8RunRoom(in.size());
  constexpr size_t kGuard = 16;
  std::vector<uint8_t> out(room + kGuard, 0xEE);
  const size_t n = encode(in.data(), in.size(), out.data());
  EXPECT_LE(n, room);
  for (size_t i = room; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0xEE) << "written past the room at " << i;
  return std::string(out.begin(), out.begin() + static_cast<long>(std::min(n, room)));
}

TEST(FossilUtf8, ARunComesOutAsEachCharacterInTurn) {
  for (RunEncoder encode : {&Utf8EncodeRun, &Utf8EncodeRunByTable}) {
    SCOPED_TRACE(encode == &Utf8EncodeRun ? "as the door encodes" : "by the table alone");
    // Every byte value at every place within and after the eight bytes read at a time, in
    // runs of every length up to three words, behind plain text and behind the upper half.
    for (int c = 0; c < 256; ++c)
      for (char fill : {'a', '\xdb'})
        for (size_t length = 1; length <= 24; ++length)
          for (size_t at = 0; at < length; ++at) {
            std::string run(length, fill);
            run[at] = static_cast<char>(c);
            ASSERT_EQ(EncodeRunChecked(run, encode), Encode(run))
                << c << " at " << at << " of " << length;
          }
    EXPECT_EQ(EncodeRunChecked("", encode), "");
    // Art as it comes: colours before one or two blocks, gaps, rows of lines, and every mix
    // between all plain and all upper half, in runs of any length.
    test::Lcg random(19);
    for (uint32_t highShare : {0u, 5u, 15u, 40u, 75u, 100u})
      for (int round = 0; round < 200; ++round) {
        std::string run(random.Next(300), ' ');
        for (char& c : run)
          c = static_cast<char>(random.Next(100) < highShare ? 128 + random.Next(128)
                                                             : random.Next(128));
        ASSERT_EQ(EncodeRunChecked(run, encode), Encode(run))
            << highShare << "% high, round " << round;
      }
  }
}

}  // namespace
}  // namespace zuro
