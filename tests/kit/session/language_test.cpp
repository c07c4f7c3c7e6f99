/*
 * These tests build LANGUAGE.RA and .RAL files byte by byte, load them as a session would, and
 * check which language ends up in use and what text each prompt number yields. Loading picks a
 * record and opens its prompt file, falling back step by step with messages on the screen;
 * LangPrompt then reads from that open file or turns to the built-in table. The exit record's
 * language number, the open prompt file and its count are the state shared between the two. Later
 * tests damage the prompt file on purpose, and the last ones check pointer arithmetic and built-in
 * table on their own.
 */
#include "kit/session/language.h"
#include "kit/session/language_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro {
namespace {

using test::KitTest;
using test::Visible;
using test::Writable;

// A prompt as the file stores it: one colour byte, then the text with no length or end mark. Where
// it ends follows from the next prompt's pointer.
struct StoredPrompt {
  uint8_t colour = 0;
  std::string text;
};

// The stored pointer for a file offset, found by search so that the reader's arithmetic
// is checked against the definition and not against its own inverse.
uint16_t PointerFor(size_t offset) {
  // The lowest match wins where two pointers give the same offset: 255 and 256 both mean 255. The
  // counter is wider than 16 bits, since a uint16_t could not pass 0xFFFF and a failed search
  // would not end.
  for (uint32_t w = 0; w <= 0xFFFF; ++w)
    if (w - w / 256 == offset) return static_cast<uint16_t>(w);
  // The highest offset a pointer can give is 65535 - 255 = 65280, so a test file with a prompt
  // beyond that cannot be built.
  ADD_FAILURE() << "no pointer for offset " << offset;
  return 0;
}

// A .RAL file with count prompts; prompts not given are a bare colour byte 0.
std::string BuildRal(uint16_t count, const std::map<uint16_t, StoredPrompt>& prompts) {
  std::string body;
  // One entry more than there are prompts, because numbering starts at 1 and entry 0 stays unused.
  std::vector<size_t> offsets(count + 1u);
  // Texts start behind the count and the pointer table: with 3 prompts, at 2 + 6 = 8.
  size_t base = 2u + 2u * count;
  for (uint16_t n = 1; n <= count; ++n) {
    offsets[n] = base + body.size();
    auto it = prompts.find(n);
    StoredPrompt p = it == prompts.end() ? StoredPrompt{} : it->second;
    // The colour byte is written even for an empty prompt, so every prompt takes up at least one
    // byte and no two share an offset.
    body.push_back(static_cast<char>(p.colour));
    body += p.text;
  }
  std::string out;
  out.push_back(static_cast<char>(count & 0xFF));
  out.push_back(static_cast<char>(count >> 8));
  for (uint16_t n = 1; n <= count; ++n) {
    // Pointers are stored low byte first, like the count.
    uint16_t w = PointerFor(offsets[n]);
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  }
  return out + body;
}

// What a test chooses about one language; the rest of its record keeps the defaults of
// LanguageRecord.
struct LanguageEntry {
  std::string name;
  std::string ral;
  std::string textDir;
};

// The records follow each other without a header, so a language's number is its place in the list,
// counted from 1.
std::string BuildLanguageRa(const std::vector<LanguageEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    LanguageRecord r;
    Set(r, langrec::Name, e.name);
    Set(r, langrec::PromptFile, e.ral);
    // This field is given as a byte offset and not as a text field, so its length byte and
    // characters are written by hand.
    r.bytes[langrec::kTextFilesDir] = static_cast<uint8_t>(e.textDir.size());
    for (size_t i = 0; i < e.textDir.size(); ++i)
      r.bytes[langrec::kTextFilesDir + 1 + i] = static_cast<uint8_t>(e.textDir[i]);
    out.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
  return out;
}

// The messages are compared as whole screen rows, so a change of wording in the kit has to be
// repeated here.
constexpr const char* kRequestedUnusable = "Unable to use requested .RAL file. Trying language 1.";
constexpr const char* kLanguage1Unusable = "Unable to use language 1. Trying ENGLISH.RAL";
constexpr const char* kNoRalAtAll =
    "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

class LanguageTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The start and system directories differ, so a test can put a different LANGUAGE.RA in each
    // and see which one is taken.
    Writable(CallStateOf()).StartDir = "C:\\NODE1\\";
    Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
    // The warning for having no prompt file at all is also logged; this name lets a test read it
    // back.
    Set(Writable(HostConfig()), hostcfg::LogFileName, "C:\\RA\\RA.LOG");
    WriteFile("NODE1/.keep", "");
    WriteFile("RA/.keep", "");
  }

  void SetLanguage(uint8_t n) { Set(Writable(ExitInfo()), exitinfo::Language, n); }
  uint8_t Language() { return Get(ExitInfo(), exitinfo::Language); }

  // One language whose prompt file holds these prompts, loaded.
  void LoadWith(const std::string& ral) {
    WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"Testish", "C:\\RA\\TEST.RAL", ""}}));
    WriteFile("RA/TEST.RAL", ral);
    SetLanguage(1);
    LoadLanguage();
    // A failed ASSERT leaves this helper but not the test that called it, so the checks after
    // LoadWith still run.
    ASSERT_TRUE(LanguageStateOf().PromptFile.IsOpen());
  }

  std::string Screen() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r) + "\n";
    return all;
  }
};

// --- Choosing the language ------------------------------------------------------------

TEST_F(LanguageTest, LanguageZeroSelectsLanguageOneAndIsWrittenBackAsOne) {
  WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"Deutsch", "C:\\RA\\DEUTSCH.RAL", ""}}));
  // Prompts 1 and 3 are bare colour bytes; prompt 2 alone has text to prove that this file was
  // opened.
  WriteFile("RA/DEUTSCH.RAL", BuildRal(3, {{2, {0, "N Nein"}}}));
  SetLanguage(0);
  LoadLanguage();
  EXPECT_EQ(Language(), 1);
  EXPECT_EQ(LanguageName(), "Deutsch");
  EXPECT_EQ(LanguageStateOf().PromptCount, 3);
  EXPECT_EQ(LangPrompt(2), "N Nein");
  // A request for language 0 is no failure, so there is neither a pause nor a message.
  EXPECT_TRUE(clock.delays.empty());
  EXPECT_EQ(Row(1), "");
}

TEST_F(LanguageTest, LanguageFileInStartDirectoryComesFirst) {
  // Both directories hold a usable list, so the name loaded tells which list was read.
  WriteFile("NODE1/LANGUAGE.RA", BuildLanguageRa({{"Node", "C:\\RA\\NODE.RAL", ""}}));
  WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"System", "C:\\RA\\SYSTEM.RAL", ""}}));
  WriteFile("RA/NODE.RAL", BuildRal(1, {}));
  WriteFile("RA/SYSTEM.RAL", BuildRal(1, {}));
  SetLanguage(1);
  LoadLanguage();
  EXPECT_EQ(LanguageName(), "Node");
}

TEST_F(LanguageTest, RequestedLanguageBeyondTheListFallsBackToLanguageOne) {
  WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"English", "C:\\RA\\ENG.RAL", ""},
                                               {"Svenska", "C:\\RA\\SVE.RAL", ""}}));
  WriteFile("RA/ENG.RAL", BuildRal(2, {{1, {0, "Y Yes please"}}}));
  WriteFile("RA/SVE.RAL", BuildRal(2, {}));
  // The list has two records, so the third is beyond its end.
  SetLanguage(3);
  LoadLanguage();
  EXPECT_EQ(Row(1), kRequestedUnusable);
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(clock.delays, std::vector<uint16_t>{1000});
  EXPECT_EQ(LanguageName(), "English");
  EXPECT_EQ(LangPrompt(1), "Y Yes please");
  EXPECT_EQ(Language(), 3) << "only the fallbacks to 1 and to none change the record";
}

TEST_F(LanguageTest, RequestedLanguageWhosePromptFileIsMissingFallsBackToLanguageOne) {
  WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"English", "C:\\RA\\ENG.RAL", ""},
                                               {"Svenska", "C:\\RA\\MISSING.RAL", ""}}));
  WriteFile("RA/ENG.RAL", BuildRal(1, {}));
  SetLanguage(2);
  LoadLanguage();
  EXPECT_EQ(Row(1), kRequestedUnusable);
  EXPECT_EQ(LanguageName(), "English");
  EXPECT_TRUE(LanguageStateOf().PromptFile.IsOpen());
}

TEST_F(LanguageTest, LanguageOneUnusableFallsBackToEnglishRalInTheCurrentDirectory) {
  WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"English", "C:\\RA\\GONE.RAL", "C:\\TXT\\"}}));
  // Written to the fixture's root, which is the current directory here. The lower-case name must
  // be found when the kit asks for ENGLISH.RAL.
  WriteFile("english.ral", BuildRal(65, {{65, {4, "Watch the clock:"}}}));
  SetLanguage(1);
  LoadLanguage();
  // The first message appears even though language 1 was the one requested; the fallback steps are
  // not shortened for that case.
  EXPECT_EQ(Row(1), kRequestedUnusable);
  EXPECT_EQ(Row(2), kLanguage1Unusable);
  EXPECT_EQ(Row(3), "");
  // Two messages, but a single pause.
  EXPECT_EQ(clock.delays, std::vector<uint16_t>{1000});
  EXPECT_EQ(Language(), 0);
  EXPECT_EQ(LanguageName(), "Default");
  EXPECT_EQ(Get(LanguageStateOf().Language, langrec::PromptFile), "ENGLISH.RAL");
  EXPECT_EQ(LanguageStateOf().PromptCount, 65);
  // The colour is put in front as a code with its number in decimal, here 4.
  EXPECT_EQ(LangPrompt(65), "`A4:Watch the clock:");
}

TEST_F(LanguageTest, NoLanguageFileAtAllWarnsLogsAndUsesTheBuiltInTexts) {
  // No LANGUAGE.RA and no ENGLISH.RAL exist, so all the fallbacks fail in turn.
  SetLanguage(2);
  LoadLanguage();
  EXPECT_EQ(Row(1), kRequestedUnusable);
  EXPECT_EQ(Row(2), kLanguage1Unusable);
  EXPECT_EQ(Row(3), kNoRalAtAll);
  EXPECT_EQ(clock.delays, (std::vector<uint16_t>{1000, 1000}));
  EXPECT_EQ(ReadFile("RA/RA.LOG"), std::string("> 05-Mar 14:03:27 RA01 ") + kNoRalAtAll + "\r\n");
  EXPECT_EQ(Language(), 0);
  EXPECT_EQ(LanguageName(), "Default");
  EXPECT_EQ(LanguageStateOf().PromptCount, 0);
  EXPECT_FALSE(LanguageStateOf().PromptFile.IsOpen());
  EXPECT_EQ(LangPrompt(65), "WARNING -- Time remaining:");
  // Prompt 72 has no built-in text, so without a prompt file it is empty.
  EXPECT_EQ(LangPrompt(72), "");
}

TEST_F(LanguageTest, ARecordWithoutANameShowsNone) {
  // "Default" stands only for the case of no language file at all.
  WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"", "C:\\RA\\NONAME.RAL", ""}}));
  WriteFile("RA/NONAME.RAL", BuildRal(1, {}));
  SetLanguage(1);
  LoadLanguage();
  EXPECT_EQ(Row(1), "") << "the language was usable";
  EXPECT_EQ(Language(), 1);
  EXPECT_EQ(LanguageName(), "");
}

TEST_F(LanguageTest, TextDirectoryComesFromTheRecord) {
  WriteFile("RA/LANGUAGE.RA",
            BuildLanguageRa({{"English", "C:\\RA\\ENG.RAL", "C:\\RA\\TXT\\ENG"}}));
  WriteFile("RA/ENG.RAL", BuildRal(1, {}));
  SetLanguage(1);
  LoadLanguage();
  // The directory comes back as stored, with no backslash added.
  EXPECT_EQ(LanguageTextDir(), "C:\\RA\\TXT\\ENG");
}

TEST_F(LanguageTest, ClosingTheLanguageLeavesOnlyTheBuiltInTexts) {
  LoadWith(BuildRal(65, {{65, {14, "Hurry:"}}}));
  // The stored text must show first; otherwise the built-in one after closing would prove nothing.
  EXPECT_EQ(LangPrompt(65), "`A14:Hurry:");
  CloseLanguage();
  EXPECT_EQ(LanguageStateOf().PromptCount, 0);
  EXPECT_FALSE(LanguageStateOf().PromptFile.IsOpen());
  EXPECT_EQ(LangPrompt(65), "WARNING -- Time remaining:");
}

TEST_F(LanguageTest, EveryPromptIsReadAfreshFromTheFile) {
  LoadWith(BuildRal(2, {{2, {0, "Old!"}}}));
  EXPECT_EQ(LangPrompt(2), "Old!");
  // The sysop replaces the file in place while the door runs.
  WriteFile("RA/TEST.RAL", BuildRal(2, {{2, {0, "New!"}}}));
  // Both texts have the same length, so the pointers are unchanged and a text kept in memory would
  // still read Old!.
  EXPECT_EQ(LangPrompt(2), "New!");
}

TEST_F(LanguageTest, PromptFileWithoutPromptsGivesBuiltInTexts) {
  // An empty file, a file with half a count, and a file whose count is zero. All three open, so no
  // fallback message appears, but none holds a prompt.
  for (std::string ral : {std::string(), std::string(1, '\x05'), std::string(2, '\0')}) {
    WriteFile("RA/LANGUAGE.RA", BuildLanguageRa({{"Empty", "C:\\RA\\EMPTY.RAL", ""}}));
    WriteFile("RA/EMPTY.RAL", ral);
    SetLanguage(1);
    LoadLanguage();
    EXPECT_EQ(LanguageName(), "Empty");
    EXPECT_EQ(LanguageStateOf().PromptCount, 0) << ral.size();
    EXPECT_EQ(LangPrompt(2), "N No");
    EXPECT_EQ(Row(1), "") << "the file itself was usable";
  }
}

// --- Reading prompts -----------------------------------------------------------------

TEST_F(LanguageTest, StoredTextWithItsColour) {
  // Kept as a separate string because a hexadecimal escape takes in every hex digit that follows
  // it: written in one literal, the C after the marker in the fourth case would become part of the
  // number.
  const std::string k255(1, '\xFF');
  struct PromptCase {
    const char* name;
    uint8_t colour;
    std::string stored;
    std::string expected;
  };
  // A 255 in the text marks answer keys, and the colour code then goes behind the first blank
  // instead of in front. Without a blank it stays in front. Zeros and 255s at the end are cut off,
  // yet a 255 there still counts as the marker: Go on followed by 255 gives the code before on. An
  // empty text with no colour falls back to the built-in one, but with a colour the bare code is
  // returned.
  const PromptCase cases[] = {
      {"ColourInFront", 14, "WARNING -- Time remaining:", "`A14:WARNING -- Time remaining:"},
      {"NoColour", 0, "Time left:", "Time left:"},
      {"ColourAfterKeysMarkedBy255", 10, "Y" + k255 + " Yes", "Y" + k255 + " `A10:Yes"},
      {"MarkerWithoutBlankPutsColourInFront", 3, "AB" + k255 + "C", "`A3:AB" + k255 + "C"},
      {"TrailingZerosAnd255sRemoved", 0, std::string("Hi\0\xFF\0", 5), "Hi"},
      {"TrailingMarkerStillPlacesColourAfterBlank", 7, "Go on" + k255, "Go `A7:on"},
      {"EmptyWithoutColourGivesBuiltIn", 0, "", "WARNING -- Time remaining:"},
      {"EmptyWithColourGivesTheBareCode", 9, "", "`A9:"},
      {"OnlyZerosWithoutColourGivesBuiltIn", 0, std::string(3, '\0'), "WARNING -- Time remaining:"},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round replaces the files and loads again, so the previous prompt file is closed first.
    CloseLanguage();
    // Prompt 65 in the middle of the file and a long prompt 1, so that offsets pass 256
    // and the stored pointers differ from the offsets.
    LoadWith(BuildRal(100, {{1, {0, std::string(300, 'x')}}, {65, {c.colour, c.stored}}}));
    // Visible makes zeros and 255s readable when a case fails.
    EXPECT_EQ(Visible(LangPrompt(65)), Visible(c.expected));
  }
}

TEST_F(LanguageTest, PromptCountEdges) {
  // The long first prompt pushes prompt 99 to offset 202 + 281 + 97 = 580, which is stored as 582,
  // so a pointer taken for an offset would miss the text.
  LoadWith(BuildRal(100, {{1, {0, std::string(280, 'p')}},
                          {99, {0, "Next to last"}},
                          {100, {2, "The very last prompt"}}}));
  EXPECT_EQ(LangPrompt(99), "Next to last");
  // No pointer follows the last one, so its end has to come from the size of the file.
  EXPECT_EQ(LangPrompt(100), "`A2:The very last prompt") << "the last prompt runs to the end";
  EXPECT_EQ(LangPrompt(101), "") << "beyond the count, and no built-in text";
  EXPECT_EQ(LangPrompt(102), "Message to") << "beyond the count: the built-in text";
  EXPECT_EQ(LangPrompt(0), "");
  EXPECT_EQ(LangPrompt(65), "WARNING -- Time remaining:") << "stored empty: built in";
}

TEST_F(LanguageTest, ShellPromptsMissingFromTheFileAreEmpty) {
  LoadWith(BuildRal(100, {{71, {0, "Chat ended"}}}));
  // An empty stored prompt normally gives way to the built-in text, but 72 and 73 have none.
  EXPECT_EQ(LangPrompt(72), "");
  EXPECT_EQ(LangPrompt(73), "");
  EXPECT_EQ(LangPrompt(71), "Chat ended");
}

TEST_F(LanguageTest, OnlyTheLowEightBitsOfALengthCount) {
  // 300 characters after the colour byte: the length is 300 modulo 256.
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
  LoadWith(BuildRal(3, {{2, {0, text}}, {3, {0, "three"}}}));
  // 300 modulo 256 leaves 44 characters. Prompt 3 is still found, because its start comes from its
  // own pointer and not from the length of prompt 2.
  EXPECT_EQ(LangPrompt(2), text.substr(0, 300 % 256));
  EXPECT_EQ(LangPrompt(3), "three");
}

TEST_F(LanguageTest, ColouredTextIsCutAt255Characters) {
  LoadWith(BuildRal(3, {{2, {15, std::string(255, 'z')}}, {3, {0, "three"}}}));
  std::string got = LangPrompt(2);
  // The code takes 5 characters, so 5 + 255 = 260 is cut to 255 and the last five letters are
  // lost.
  EXPECT_EQ(got.size(), 255u);
  EXPECT_EQ(got.substr(0, 5), "`A15:");
}

// --- Damaged prompt files --------------------------------------------------------------

std::string WithWord(std::string file, size_t at, uint16_t w) {
  // Stores the word low byte first, as the file does. Both bytes must already lie within the
  // string.
  file[at] = static_cast<char>(w & 0xFF);
  file[at + 1] = static_cast<char>(w >> 8);
  return file;
}

TEST_F(LanguageTest, PointerOutsideTheFileGivesTheBuiltInText) {
  std::string ral = BuildRal(100, {{65, {14, "Stored"}}, {66, {0, "Next"}}});
  // Prompt n has its pointer at byte 2 * n, so this replaces the one for 65. The value 0xFFFF
  // means offset 65280, far behind the end of the file.
  LoadWith(WithWord(ral, 2 * 65, 0xFFFF));
  EXPECT_EQ(LangPrompt(65), "WARNING -- Time remaining:");
  EXPECT_EQ(LangPrompt(66), "Next");
}

TEST_F(LanguageTest, CountBeyondThePointerTableGivesTheBuiltInTexts) {
  // Claims 600 prompts but holds the pointers of only three.
  std::string ral = WithWord(BuildRal(3, {{2, {0, "Two"}}}), 0, 600);
  LoadWith(ral);
  // The count is taken over as claimed; what the file can really supply is found out when a prompt
  // is read.
  EXPECT_EQ(LanguageStateOf().PromptCount, 600);
  EXPECT_EQ(LangPrompt(2), "Two");
  // The file is 14 bytes long and the pointer for 384 would lie at byte 768. With nothing to read
  // there, the built-in text steps in; 600 has none and stays empty.
  EXPECT_EQ(LangPrompt(384), "Jan");
  EXPECT_EQ(LangPrompt(600), "");
}

TEST_F(LanguageTest, EndBeforeStartWrapsButNeverReadsPastTheFile) {
  // The count takes bytes 0 and 1, and the three pointers stand at 2, 4 and 6. Below, pointer 2 is
  // copied over pointer 3.
  std::string ral = BuildRal(3, {{1, {0, "one"}}, {2, {0, "two"}}, {3, {0, "three"}}});
  // Prompt 2 ends where it starts: its length wraps to 255, more than the file holds.
  std::string damaged = ral.substr(0, 6) + ral.substr(4, 2) + ral.substr(8);
  LoadWith(damaged);
  size_t start = 2 + 2 * 3 + 4;  // table, then "\0one"
  // The text starts behind the colour byte. The expected result runs through prompt 3 to the end
  // of the file, with prompt 3's zero colour byte in the middle.
  std::string expected = damaged.substr(start + 1);
  while (!expected.empty() && expected.back() == '\0') expected.pop_back();
  EXPECT_EQ(Visible(LangPrompt(2)), Visible(expected));
}

TEST_F(LanguageTest, PromptFileCutShortAfterLoading) {
  LoadWith(BuildRal(100, {{65, {14, "Stored"}}}));
  // The file is shortened while it stays open. The pointer for 65 would be at byte 130 and is
  // gone, while the one for prompt 2 can be read but is zero; both cases end in the built-in text.
  WriteFile("RA/TEST.RAL", std::string(10, '\0'));
  EXPECT_EQ(LangPrompt(65), "WARNING -- Time remaining:");
  EXPECT_EQ(LangPrompt(2), "N No");
}

TEST_F(LanguageTest, ReadFailureOnTheOpenFileGivesAnEmptyText) {
  LoadWith(BuildRal(100, {{65, {14, "Stored"}}}));
  // A handle that cannot be read from stands in for a failing disk.
  Writable(LanguageStateOf()).PromptFile.Close();
  // Opened for writing, the handle counts as open but every read from it fails.
  ASSERT_EQ(DosOpen("C:\\RA\\TEST.RAL", DosAccess::Write, DosShare::DenyNone,
                    Writable(LanguageStateOf()).PromptFile),
            doserr::kOk);
  EXPECT_EQ(LangPrompt(65), "");
  // Prompt 2 has a built-in text, yet it is not used: a failing read gives an empty text, unlike a
  // damaged or shortened file.
  EXPECT_EQ(LangPrompt(2), "");
}

// --- Stored pointers and the built-in table ----------------------------------------------

TEST(RalPointer, OffsetIsThePointerLessItsHighByte) {
  // At each step of the high byte two pointers meet in one offset: 511 - 1 and 512 - 2 are both
  // 510.
  struct {
    uint16_t stored, offset;
  } cases[] = {{0, 0}, {255, 255}, {256, 255}, {257, 256}, {511, 510}, {512, 510}, {0xFFFF, 65280}};
  for (auto c : cases) EXPECT_EQ(RalPointerToOffset(c.stored), c.offset) << c.stored;
}

TEST(RalPointer, EveryReachableOffsetHasAPointer) {
  // 65280 is the offset of the highest pointer, 0xFFFF, so the loop covers the whole range and
  // shows that the conversion skips no offset.
  for (uint32_t offset = 0; offset <= 65280; ++offset)
    ASSERT_EQ(RalPointerToOffset(RalOffsetToPointer(static_cast<uint16_t>(offset))), offset);
}

TEST(DefaultPrompts, TheTableHoldsEightySevenTexts) {
  auto numbers = DefaultPromptNumbers();
  EXPECT_EQ(numbers.size(), 87u);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  // Equal neighbours are enough to look for, because the list has just been checked to be sorted.
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a number twice";
  for (uint16_t n : numbers) EXPECT_FALSE(DefaultPrompt(n).empty()) << n;
  size_t withText = 0;
  // Goes through all 16-bit numbers, with a wider counter so that the loop can end. Together with
  // the checks above, a total of 87 means that no number outside the list has a text.
  for (uint32_t n = 0; n <= 0xFFFF; ++n)
    withText += !DefaultPrompt(static_cast<uint16_t>(n)).empty();
  EXPECT_EQ(withText, 87u);
}

// A few texts checked letter for letter, each for what a caller depends on: the answer
// keys in front of a question, a trailing blank that lines up the next text, the columns
// of the who-is-online header, the ends of the day and month lists the date formatters
// count on, the last entry. The table itself is the one definition; the rest of its texts
// are checked where the kit shows them.
TEST(DefaultPrompts, TextsAsTheKitShowsThem) {
  struct {
    uint16_t n;
    std::string text;
  } cases[] = {
      {1, "Y Yes"},
      {2, "N No"},
      {68, "YN= Continue? [Yes/no/=]"},
      {117, "ON "},
      {169, "Name" + std::string(25, ' ') + "Line" + std::string(3, ' ') + "BaudRate" +
                std::string(3, ' ') + "Status" + std::string(5, ' ') + "Location"},
      {251, "Sunday"},
      {257, "Saturday"},
      {384, "Jan"},
      {395, "Dec"},
      {480, "DD-Mmm-YY"},
      {653, "Female"},
      // No built-in text: the notices around the sysop's shell and the macro prompt,
      // which only the host's language file gives, and numbers outside the table.
      {72, ""},
      {73, ""},
      {473, ""},
      {0, ""},
      {3, ""},
      {654, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(DefaultPrompt(c.n)), Visible(c.text)) << c.n;
  // The header's columns start at 0, 29, 36, 47 and 58, and the last word is 8 long, which makes
  // 66.
  EXPECT_EQ(DefaultPrompt(169).size(), 66u);
}

}  // namespace
}  // namespace zuro
