/*
 * Checks both directions of the telnet layer: TelnetInputFilter takes commands and negotiation out
 * of the incoming bytes, and TelnetEncode and TelnetEncodeRun double byte 255 on the way out. The
 * input cases go through the filter whole and cut at many points, because a command may be divided
 * between two reads and the filter must remember where it was. The run encoder is measured against
 * the single-byte encoder, which is itself checked for all 256 values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fossil_telnet.h"
#include "tests/support/lcg.h"

namespace zuro {
namespace {

// These are strings rather than characters so that + joins them with literals. Joining also ends
// each hex escape: written in one literal, a following letter such as b would be read as another
// hex digit.
const std::string IAC = "\xff";
const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
// Built from a count and a character, because a string made from the literal "\0" would stop at
// the zero and be empty.
const std::string NUL(1, '\0');

// The input cut into pieces at the given points, each piece filtered in turn.
std::string FilterInPieces(const std::string& line, const std::vector<size_t>& cuts) {
  // One filter serves all the pieces, so a command or a CR left open at the end of one piece
  // carries over to the next.
  TelnetInputFilter filter;
  std::string result;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  // The end of the line closes the last piece, so no cuts means one piece. Cuts must ascend and
  // stay within the line, or end - start would wrap round.
  ends.push_back(line.size());
  for (size_t end : ends) {
    std::vector<uint8_t> out(end - start + 1);
    size_t kept = filter.Filter(reinterpret_cast<const uint8_t*>(line.data()) + start, end - start,
                                out.data());
    result.append(reinterpret_cast<const char*>(out.data()), kept);
    start = end;
  }
  return result;
}

// line holds the bytes as they arrive, caller the bytes that must be left after filtering.
struct Case {
  const char* what;
  std::string line;
  std::string caller;
};

const std::vector<Case>& Cases() {
  // CR LF and CR NUL both shrink to CR, while LF or NUL without a CR before it stays. A command
  // between CR and LF does not part the pair, so the LF still goes. A doubled IAC is data and does
  // part them: CR, IAC, IAC, LF comes out as CR, 255, LF.
  static const std::vector<Case> cases = {
      {"plain text", "Hello, sysop!", "Hello, sysop!"},
      {"doubled IAC is one 255", "a" + IAC + IAC + "b",
       "a\xff"
       "b"},
      {"option commands",
       "a" + IAC + WILL + "\x01" + "b" + IAC + DO + "\x03" + IAC + DONT + "\x1f" + IAC + WONT +
           "\x18",
       "ab"},
      {"option byte 255 is still the option", IAC + WILL + IAC + "x", "x"},
      {"subnegotiation",
       "x" + IAC + SB + "\x18" + NUL + "VT100" + IAC + IAC + "\x01" + IAC + SE + "y", "xy"},
      {"IAC other inside a subnegotiation",
       IAC + SB + "\x1f" + IAC + "\x05" + "zz" + IAC + SE + "k", "k"},
      {"other commands", IAC + NOP + "1" + IAC + GA + "2" + IAC + SE + "3" + IAC + AYT, "123"},
      {"CR NUL", "yes\r" + NUL + "no", "yes\rno"},
      {"CR LF", "yes\r\nno\r\n", "yes\rno\r"},
      {"CR alone and CR CR LF", "a\rb\r\r\n", "a\rb\r\r"},
      {"LF and NUL without CR", "\n" + NUL + "x\n", "\n" + NUL + "x\n"},
      {"CR, a command, then LF", "\r" + IAC + WILL + "\x01" + "\n" + "z", "\rz"},
      {"CR then a doubled IAC", "\r" + IAC + IAC + "\n", "\r\xff\n"},
      {"IAC IAC then a command", IAC + IAC + IAC + DO + "\x01" + IAC + IAC, "\xff\xff"},
      {"only negotiation", IAC + DO + "\x01" + IAC + SB + "\x18\x01" + IAC + SE, ""},
  };
  return cases;
}

TEST(FossilTelnet, InputGivesTheCallersBytesHoweverTheLineSplitsIt) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FilterInPieces(c.line, {}), c.caller);
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < c.line.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(FilterInPieces(c.line, everyByte), c.caller) << "byte by byte";
    // Equal cuts give an empty middle piece, and cuts at 0 or at the end give empty outer ones, so
    // calls with no bytes are covered too.
    for (size_t i = 0; i <= c.line.size(); ++i)
      for (size_t j = i; j <= c.line.size(); ++j)
        ASSERT_EQ(FilterInPieces(c.line, {i, j}), c.caller) << "cut at " << i << " and " << j;
  }
}

TEST(FossilTelnet, FiltersInPlace) {
  std::string line = "ab" + IAC + DO + "\x01" + "c\r\n" + IAC + IAC;
  std::vector<uint8_t> bytes(line.begin(), line.end());
  TelnetInputFilter filter;
  // Input and output are the same buffer, so the filter must not write beyond what it has already
  // read. Here ten bytes go in and five stay: a, b, c, CR and one 255.
  size_t kept = filter.Filter(bytes.data(), bytes.size(), bytes.data());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(kept)), "abc\r\xff");
}

TEST(FossilTelnet, OutputDoublesOnlyByte255) {
  // An int counts here because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int ch = 0; ch < 256; ++ch) {
    uint8_t out[2] = {0, 0};
    size_t n = TelnetEncode(static_cast<uint8_t>(ch), out);
    if (ch == 255) {
      EXPECT_EQ(n, 2u);
      EXPECT_EQ(out[0], 255);
      EXPECT_EQ(out[1], 255);
    } else {
      ASSERT_EQ(n, 1u) << ch;
      EXPECT_EQ(out[0], ch);
    }
  }
}

// Each byte of the run by TelnetEncode, in turn.
std::string EncodeEach(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    uint8_t form[2];
    // Arguments are evaluated before append runs, so form is already filled when its bytes are
    // copied.
    out.append(reinterpret_cast<const char*>(form), TelnetEncode(static_cast<uint8_t>(c), form));
  }
  return out;
}

// The run encoded whole, in a buffer of exactly the room it asks for (which the sanitizer
// build watches), with guard bytes checked behind it.
std::string EncodeRun(const std::string& bytes) {
  const std::vector<uint8_t> in(bytes.begin(), bytes.end());
  // Twice the input is the worst case, when each byte is 255. The eight bytes behind that must
  // keep their 0xEE.
  std::vector<uint8_t> out(2 * in.size() + 8, 0xEE);
  const size_t n = TelnetEncodeRun(in.data(), in.size(), out.data());
  EXPECT_LE(n, 2 * in.size());
  for (size_t i = 2 * in.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
  // EXPECT_LE lets the function go on after a failure, so min keeps an oversized count from
  // reaching past the buffer.
  return std::string(out.begin(), out.begin() + static_cast<long>(std::min(n, 2 * in.size())));
}

TEST(FossilTelnet, ARunComesOutAsEachByteInTurn) {
  // Every byte value at either end and in the middle, 255 alone, in rows, at both ends.
  for (int ch = 0; ch < 256; ++ch)
    for (const std::string& around : {std::string(), std::string("ab"), IAC, IAC + IAC})
      for (const std::string& run :
           {std::string(1, static_cast<char>(ch)) + around, around + static_cast<char>(ch),
            around + static_cast<char>(ch) + around})
        ASSERT_EQ(EncodeRun(run), EncodeEach(run)) << ch;
  EXPECT_EQ(EncodeRun(""), "");
  test::Lcg random(255);
  // The share is out of 100. At 0 the unsigned comparison cannot hold, so the branch for 255 is
  // not taken; the higher shares mix in more and more of them.
  for (uint32_t iacShare : {0u, 1u, 20u, 90u, 100u})
    for (int round = 0; round < 200; ++round) {
      std::string run(random.Next(300), ' ');
      for (char& c : run)
        c = static_cast<char>(random.Next(100) < iacShare ? 255 : random.Next(255));
      ASSERT_EQ(EncodeRun(run), EncodeEach(run)) << iacShare << "% 255, round " << round;
    }
}

}  // namespace
}  // namespace zuro
