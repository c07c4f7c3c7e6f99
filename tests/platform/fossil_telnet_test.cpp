#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fossil_telnet.h"

namespace zuro {
namespace {

const std::string IAC = "\xff";
const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
const std::string NUL(1, '\0');

// The input cut into pieces at the given points, each piece filtered in turn.
std::string FilterInPieces(const std::string& line, const std::vector<size_t>& cuts) {
  TelnetInputFilter filter;
  std::string result;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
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

struct Case {
  const char* what;
  std::string line;
  std::string caller;
};

const std::vector<Case>& Cases() {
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
    for (size_t i = 0; i <= c.line.size(); ++i)
      for (size_t j = i; j <= c.line.size(); ++j)
        ASSERT_EQ(FilterInPieces(c.line, {i, j}), c.caller) << "cut at " << i << " and " << j;
  }
}

TEST(FossilTelnet, FiltersInPlace) {
  std::string line = "ab" + IAC + DO + "\x01" + "c\r\n" + IAC + IAC;
  std::vector<uint8_t> bytes(line.begin(), line.end());
  TelnetInputFilter filter;
  size_t kept = filter.Filter(bytes.data(), bytes.size(), bytes.data());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(kept)), "abc\r\xff");
}

TEST(FossilTelnet, OutputDoublesOnlyByte255) {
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

}  // namespace
}  // namespace zuro
