/*
 * Pins down the kit's text helpers with exact pairs of input and result, mostly at the edges:
 * negative, empty, too long, out of range. The plain tests need no setup. Those on ClockStrings
 * run inside the platform fixture, whose settable clock feeds DateStr and TimeStr and whose screen
 * is read back after WriteDirect.
 */
#include "kit/util/strings.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/program_end.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/program_ends.h"

namespace zuro::test {
namespace {

TEST(Strings, NumbersToText) {
  EXPECT_EQ(LongToStr(0), "0");
  // A negative number has no text of its own here: it comes out as zero, without a sign.
  EXPECT_EQ(LongToStr(-5), "0");
  EXPECT_EQ(LongToStr(2147483647), "2147483647");
  EXPECT_EQ(LongToStr(1092), "1092");
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(255), "FF");
}

TEST(Strings, PaddingNeverCuts) {
  EXPECT_EQ(PadLeftWith("7", 2, '0'), "07");
  EXPECT_EQ(PadLeftWith("123", 2, '0'), "123");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRightWith("X-X", 8, '-'), "X-X-----");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(CharStr('-', 0), "");
  EXPECT_EQ(CharStr('=', 3), "===");
}

TEST(Strings, TrimmingKnowsExactlyFourBlanks) {
  EXPECT_EQ(TrimBlanks("\tabc\xFF"), "abc");
  // The length is given because the text starts with a NUL, where a plain literal would end. The
  // CR is no blank, so it also shields the space before it.
  EXPECT_EQ(TrimBlanks(std::string("\0 x \r", 5)), "x \r");  // a trailing CR stays
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimLeading("  a  "), "a  ");
  EXPECT_EQ(TrimTrailing("  a  "), "  a");
  EXPECT_TRUE(IsBlankChar('\xFF'));
  EXPECT_FALSE(IsBlankChar('\n'));
}

TEST(Strings, AddBackslash) {
  struct Case {
    const char* in;
    // A bare drive stays as it is, and a backslash already there is not doubled.
    const char* out;
  } cases[] = {{"C:", "C:"},
               {"C:\\BBS", "C:\\BBS\\"},
               {"  C:\\BBS\\  ", "C:\\BBS\\"},
               {"", ""},
               {"   ", ""}};
  for (auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(Strings, UpperCaseInTheCharacterSet) {
  EXPECT_EQ(UpCaseChar('a'), 'A');
  // No fixed offset would do: this pair lies 10 apart, the one at A4 only 1.
  EXPECT_EQ(UpCaseChar('\x84'), '\x8E');
  EXPECT_EQ(UpCaseChar('\x83'), '\x83');  // a circumflex has no capital
  EXPECT_EQ(UpCaseChar('\xA4'), '\xA5');
  EXPECT_EQ(UpperCase("c:\\ra\\ra*n.log"), "C:\\RA\\RA*N.LOG");
}

// Zero is also the answer for unreadable text, so a caller can't tell "12a" from "0". A number one
// past the range gives 0 too; it neither wraps nor clamps.
TEST(Strings, StrToLongReadsWholeNumbersOnly) {
  struct Case {
    const char* in;
    int32_t out;
  } cases[] = {{" 42 ", 42},
               {"-7", -7},
               {"$1F", 31},
               {"$1f", 31},
               {"12a", 0},
               {"", 0},
               {"+5", 5},
               {"-", 0},
               {"$", 0},
               {"2147483647", 2147483647},
               {"2147483648", 0},
               {"-2147483648", INT32_MIN},
               {"99999999999999999999", 0},
               {"1 2", 0}};
  for (auto& c : cases) EXPECT_EQ(StrToLong(c.in), c.out) << c.in;
}

TEST(Strings, HexToByteKeepsTheLastTwoDigits) {
  EXPECT_EQ(HexToByte("1f"), 0x1F);
  EXPECT_EQ(HexToByte("x7"), 7);
  EXPECT_EQ(HexToByte("ff00"), 0);
  EXPECT_EQ(HexToByte("1A3"), 0xA3);
  EXPECT_EQ(HexToByte(""), 0);
}

class ClockStrings : public PlatformTest {};

TEST_F(ClockStrings, DateAndTimeTexts) {
  clock.date = {1996, 3, 5, 2};
  clock.time = {9, 7, 3, 4};
  EXPECT_EQ(DateStr(), "03-05-96");
  EXPECT_EQ(TimeStr(), "09:07");
  EXPECT_EQ(TimeStr(true), "09:07:03");
  // The two flags work independently: without seconds, the part after the dot is still hundredths.
  EXPECT_EQ(TimeStr(false, true), "09:07.04");
  EXPECT_EQ(TimeStr(true, true), "09:07:03.04");
}

TEST_F(ClockStrings, WriteDirectStopsAtTheRowEnd) {
  Console().TextAttr = 0x1E;
  // Positions count from 0 here but from 1 in Row and AttrAt: column 75 is the 76th, leaving five
  // cells for ten characters.
  WriteDirect(75, 24, "0123456789");
  EXPECT_EQ(Row(25), std::string(75, ' ') + "01234");
  EXPECT_EQ(AttrAt(76, 25), 0x1E);
  EXPECT_EQ(Row(1), "");  // nothing wrapped or scrolled
  EXPECT_EQ(Console().cursorColumn, 0);
  EXPECT_EQ(LastChar("abc"), 'c');
  EXPECT_EQ(LastChar(""), '\0');
}

TEST_F(ClockStrings, WriteDirectBelowTheScreenIsRunTimeError255) {
  // Row 25 is the first below the screen, as rows count from 0.
  std::optional<ExitState> end = EndOf([] { WriteDirect(0, 25, "x"); });
  ASSERT_TRUE(end.has_value()) << "no fault";
  EXPECT_TRUE(end->fault);
  EXPECT_EQ(end->exitCode, 255);
}

}  // namespace
}  // namespace zuro::test
