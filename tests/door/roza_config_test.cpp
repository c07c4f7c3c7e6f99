/*
 * Checks how the doors' settings file is read into numbers, and which of them each show uses. Most
 * of it is a table of file texts run through one parameterised test, where a text either gives
 * values or ends the program with a fault number. The fixture writes the text to a file, runs the
 * reader under EndOf and turns the outcome into a plain number, which the single tests on the
 * verdict colour and the shipped sample use as well.
 */
#include "door/roza_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include <string>
#include <vector>

#include "door/mail_script.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/program_ends.h"

namespace zuro::test {
namespace {

struct ConfigCase {
  const char* what;
  std::string file;
  // How many values the reader is asked for, not how many the text holds: six lines with a count
  // of 7 must leave the seventh at 0.
  size_t count;
  std::vector<int16_t> values;  // the first values; the rest must be 0
  int fault = 0;                // run-time fault expected instead
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }

class RozaConfigTest : public KitTest, public ::testing::WithParamInterface<ConfigCase> {
 protected:
  // The values read, or the fault number the read ended with.
  int Read(const std::string& contents, size_t count, ConfigValues& values) {
    WriteFile("DOOR/ROZA.CFG", contents);
    // The assignment happens only if the reader returns, so after a fault the caller's array is as
    // it was passed in.
    std::optional<ExitState> end =
        EndOf([&] { values = ReadRozaConfig("C:\\DOOR\\ROZA.CFG", count); });
    // No end means the lambda ran through, hence 0 for a good read.
    if (!end) return 0;
    EXPECT_TRUE(end->fault);
    return end->exitCode;
  }
};

TEST_P(RozaConfigTest, ReadsValuesAsTheFileHoldsThem) {
  const ConfigCase& c = GetParam();
  ConfigValues got{};
  int fault = Read(c.file, c.count, got);
  ASSERT_EQ(fault, c.fault) << c.what;
  if (c.fault != 0) return;
  // Goes over the whole array rather than the count asked for, so a value taken from a line too
  // many shows up: the 99 on gotmail's eighth line must leave a 0 there.
  for (size_t i = 0; i < got.size(); ++i) {
    int16_t want = i < c.values.size() ? c.values[i] : 0;
    EXPECT_EQ(got[i], want) << c.what << ", value " << i + 1;
  }
}

// Ends with a line end so that a case can append an eighth line to it.
const std::string kSample = "20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n";

// Numbers beyond 16 bits keep their low 16, read as signed: 70000 - 65536 is 4464, 65535 is -1 and
// $12345 is 0x2345. Strings are split after \x1A because a hexadecimal escape would take the digit
// that follows as its own. The tests are named by index, since gtest does not allow the blanks and
// apostrophes of the descriptions in a name.
INSTANTIATE_TEST_SUITE_P(
    Files, RozaConfigTest,
    ::testing::Values(
        ConfigCase{"the sample", kSample, 7, {20, 12, 20, 14, 11, 14, 10}},
        ConfigCase{"nomail's eighth line", kSample + "12\r\n", 8, {20, 12, 20, 14, 11, 14, 10, 12}},
        ConfigCase{"two empty lines first", "\r\n\r\n3\r\n", 7, {3}},
        ConfigCase{"a comment after a blank", "5 search column\r\n6\tthe row\r\n", 7, {5, 6}},
        ConfigCase{"a semicolon right after the number", "5;\r\n", 7, {}, 106},
        ConfigCase{
            "six lines for gotmail", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", 7, {1, 2, 3, 4, 5, 6, 0}},
        ConfigCase{"seven lines for nomail",
                   "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n",
                   8,
                   {1, 2, 3, 4, 5, 6, 7, 0}},
        ConfigCase{"gotmail stops at its seventh value",
                   kSample + "99\r\n",
                   7,
                   {20, 12, 20, 14, 11, 14, 10, 0}},
        ConfigCase{"hexadecimal", "$1F\r\n$ff\r\n-$10\r\n", 7, {31, 255, -16}},
        ConfigCase{"signs", "+7\r\n-3\r\n", 7, {7, -3}},
        ConfigCase{"beyond 16 bits",
                   "70000\r\n65535\r\n32768\r\n$12345\r\n",
                   7,
                   {4464, -1, -32768, 0x2345}},
        ConfigCase{"a token of 33 characters counts its first 32",
                   std::string(33, '1') + "\r\n8\r\n",
                   7,
                   {29127, 8}},
        ConfigCase{"character 26 ends the file",
                   "1\r\n2\r\n\x1A"
                   "3\r\n",
                   7,
                   {1, 2}},
        ConfigCase{"character 26 right after a number",
                   "4\x1A"
                   "5\r\n",
                   7,
                   {4}},
        ConfigCase{"no line end after the last number", "9", 7, {9}},
        ConfigCase{"lines ended by LF or by a lone CR", "1\n2\r3\r\n4", 7, {1, 2, 3, 4}},
        ConfigCase{
            "tabs and control characters are blanks", "\t\x01 7\x02junk\r\n\f8\r\n", 7, {7, 8}},
        ConfigCase{"an empty file", "", 8, {}}, ConfigCase{"a sign alone", "+\r\n", 7, {}, 106},
        ConfigCase{"a dollar alone", "$\r\n", 7, {}, 106},
        ConfigCase{"a letter in a decimal number", "12a\r\n", 7, {}, 106},
        ConfigCase{"a letter beyond F in hexadecimal", "$1G\r\n", 7, {}, 106},
        ConfigCase{"a bad number after good ones", "1\r\n2\r\nthree\r\n", 7, {}, 106}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) { return "Case" + std::to_string(p.index); });

// A file that cannot be opened ends the run with the DOS error as the fault number.
TEST_F(RozaConfigTest, FileThatCannotBeOpenedIsTheDosError) {
  // Returns 0 when the read does not end the program, which matches neither error expected below.
  auto faultOf = [] {
    std::optional<ExitState> end = EndOf([] { ReadRozaConfig("C:\\DOOR\\ROZA.CFG", 7); });
    if (!end) {
      ADD_FAILURE() << "the read did not end the program";
      return 0;
    }
    EXPECT_TRUE(end->fault);
    return static_cast<int>(end->exitCode);
  };
  EXPECT_EQ(faultOf(), doserr::kPathNotFound);  // no door directory at all
  // Writing another file creates the directory but not ROZA.CFG, so the error moves from the path
  // to the file. The read without a directory has to come first.
  WriteFile("DOOR/ROZA.ANS", "");
  EXPECT_EQ(faultOf(), doserr::kFileNotFound);
}

// One array of eight values serves both scripts: gotmail takes the seventh, 10, and nomail the
// eighth, 12, while the other settings are common to them. Reading with a count of 7 would leave
// nomail's colour at 0.
TEST_F(RozaConfigTest, EachProgramTakesItsVerdictColourFromItsOwnLine) {
  ConfigValues values{};
  ASSERT_EQ(Read(kSample + "12\r\n", 8, values), 0);
  MailConfig got = ConfigFor(kGotMailScript, values);
  MailConfig no = ConfigFor(kNoMailScript, values);
  EXPECT_EQ(got.VerdictColour, 10);
  EXPECT_EQ(no.VerdictColour, 12);
  EXPECT_EQ(kGotMailScript.configValues, 7);
  EXPECT_EQ(kNoMailScript.configValues, 8);
  for (const MailConfig* c : {&got, &no}) {
    EXPECT_EQ(c->SearchColumn, 20);
    EXPECT_EQ(c->SearchRow, 12);
    EXPECT_EQ(c->VerdictColumn, 20);
    EXPECT_EQ(c->VerdictRow, 14);
    EXPECT_EQ(c->SearchColour, 11);
    EXPECT_EQ(c->FlashColour, 14);
  }
}

TEST_F(RozaConfigTest, TheSampleThatComesWithTheDoorsSuitsBoth) {
  const std::string shipped = ShippedDoorFile("ROZA.CFG");
  // An empty text would read without a fault as all zeros, so a missing sample is caught here
  // first.
  ASSERT_FALSE(shipped.empty());
  for (const MailScript* script : {&kGotMailScript, &kNoMailScript}) {
    SCOPED_TRACE(script->program);
    ConfigValues values{};
    // Each script reads with its own count, as the two differ in how many lines they need.
    ASSERT_EQ(Read(shipped, script->configValues, values), 0);
    MailConfig c = ConfigFor(*script, values);
    // Column 36 of rows 12 and 14, light cyan flashed yellow, a verdict that shows.
    EXPECT_EQ(c.SearchColumn, 20);
    EXPECT_EQ(c.SearchRow, 12);
    EXPECT_EQ(c.VerdictColumn, 20);
    EXPECT_EQ(c.VerdictRow, 14);
    EXPECT_EQ(c.SearchColour, 11);
    EXPECT_EQ(c.FlashColour, 14);
    EXPECT_EQ(c.VerdictColour, script == &kGotMailScript ? 10 : 12);
  }
}

}  // namespace
}  // namespace zuro::test
