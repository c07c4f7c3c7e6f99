#include "kit/display/display_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "platform/dos_files.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// "line 07" and its line end.
std::string Line(int i) {
  return std::string("line ") + static_cast<char>('0' + i / 10 % 10) +
         static_cast<char>('0' + i % 10) + "\r\n";
}

// Numbered lines from "line 01" on.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += Line(i);
  return text;
}

const std::string kPromptText = "Continue? [Yes/no/=]";

std::string Erase(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\b \b";
  return out;
}

class DisplayFileTest : public KitTest {
 protected:
  // The four places a screen is looked for: the language's text directory, the door's
  // directory, the current directory (the C: root) and the host's text directory.
  void Places() {
    const std::string lang = "C:\\LANG";
    auto& rec = Writable(LanguageStateOf()).Language;
    rec.bytes[langrec::kTextFilesDir] = static_cast<uint8_t>(lang.size());
    for (size_t i = 0; i < lang.size(); ++i)
      rec.bytes[langrec::kTextFilesDir + 1 + i] = static_cast<uint8_t>(lang[i]);
    Writable(CallStateOf()).DoorDir = "C:\\DOOR\\";
    Set(Writable(HostConfig()), hostcfg::TextFilesDir, "C:\\TXT");
  }
  void Start(Emulation e, bool rip = false) {
    StartSession(e);
    Places();
    Set(Writable(ExitInfo()), exitinfo::RipMode, rip);
  }
  // Every file holds its own name, so what the caller receives tells which one was shown.
  void Files(const std::vector<std::string>& names) {
    for (const auto& n : names) WriteFile(n, "[" + n + "]");
  }
  // The host's English prompt file, open as the caller's language.
  void ExpectIdle() {
    EXPECT_FALSE(DisplayStateOf().DisplayActive);
    EXPECT_EQ(KeyboardStateOf().StopKeys, "");
  }
};

struct SearchCase {
  const char* what;
  int term;  // 0 plain, 1 ANSI, 2 AVATAR (with ANSI)
  bool rip;
  std::vector<std::string> files;
  std::string shown;  // empty: nothing is found
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

class DisplaySearchTest : public DisplayFileTest,
                          public ::testing::WithParamInterface<SearchCase> {};

TEST_P(DisplaySearchTest, ShowsTheVariantThatSuitsTheCaller) {
  const SearchCase& c = GetParam();
  Start(c.term == 0 ? Emulation::Plain : c.term == 1 ? Emulation::Ansi : Emulation::Avatar, c.rip);
  Files(c.files);
  uint8_t result = DisplayFile("NEWS", "", false);
  if (c.shown.empty()) {
    EXPECT_EQ(result, kDisplayNotFound);
    EXPECT_WIRE(*this, "");
  } else {
    EXPECT_EQ(result, kDisplayShown);
    EXPECT_WIRE(*this, "[" + c.shown + "]");
  }
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Places, DisplaySearchTest,
    ::testing::Values(
        SearchCase{"ANSI found only in the host's text directory",
                   1,
                   false,
                   {"TXT/NEWS.ANS"},
                   "TXT/NEWS.ANS"},
        SearchCase{"plain gets ASC over RDU in the language directory",
                   0,
                   false,
                   {"LANG/NEWS.RDU", "LANG/NEWS.ASC", "DOOR/NEWS.ASC"},
                   "LANG/NEWS.ASC"},
        SearchCase{"RIP without RIP file falls through to the door's ANS",
                   1,
                   true,
                   {"LANG/NEWS.RDU", "DOOR/NEWS.ANS"},
                   "DOOR/NEWS.ANS"},
        SearchCase{"RIP found in the language directory",
                   1,
                   true,
                   {"LANG/NEWS.RDU", "LANG/NEWS.RIP", "LANG/NEWS.ANS"},
                   "LANG/NEWS.RIP"},
        SearchCase{
            "AVATAR before ANSI", 2, false, {"LANG/NEWS.ANS", "LANG/NEWS.AVT"}, "LANG/NEWS.AVT"},
        SearchCase{"ANSI caller takes the kit's own form first",
                   1,
                   false,
                   {"LANG/NEWS.RDU", "LANG/NEWS.ANS"},
                   "LANG/NEWS.RDU"},
        SearchCase{"the door's directory before the current one",
                   1,
                   false,
                   {"DOOR/NEWS.ASC", "NEWS.ANS", "TXT/NEWS.ANS"},
                   "DOOR/NEWS.ASC"},
        SearchCase{"the current directory before the host's",
                   1,
                   false,
                   {"NEWS.ANS", "TXT/NEWS.ANS"},
                   "NEWS.ANS"},
        SearchCase{"plain caller never gets ANS",
                   0,
                   false,
                   {"DOOR/NEWS.ANS", "TXT/NEWS.ASC"},
                   "TXT/NEWS.ASC"},
        SearchCase{"plain caller with only an RDU in the language directory",
                   0,
                   false,
                   {"LANG/NEWS.RDU", "NEWS.ASC"},
                   "NEWS.ASC"},
        SearchCase{"AVT only for AVATAR callers", 1, false, {"LANG/NEWS.AVT", "DOOR/NEWS.AVT"}, ""},
        SearchCase{"the name alone as the last resort", 1, false, {"NEWS"}, "NEWS"},
        SearchCase{"nothing at all", 2, false, {}, ""}),
    [](const ::testing::TestParamInfo<SearchCase>& p) { return "Case" + std::to_string(p.index); });

TEST_F(DisplayFileTest, NameWithPathOpensExactlyThatFile) {
  Start(Emulation::Ansi);
  Files({"DOOR/ROZA.ANS", "DOOR/ROZA.ANS.ANS", "LANG/ROZA.ANS"});
  EXPECT_EQ(DisplayFile("C:\\DOOR\\ROZA.ANS", "", false), kDisplayShown);
  EXPECT_WIRE(*this, "[DOOR/ROZA.ANS]");
  EXPECT_EQ(DisplayFile("C:\\DOOR\\MISSING.ANS", "", false), kDisplayNotFound);
  EXPECT_WIRE(*this, "");
  ExpectIdle();
}

TEST_F(DisplayFileTest, FileIsSentUnchangedWithItsEscapeSequences) {
  Start(Emulation::Plain);
  std::string art = "\x1B[2J\x1B[1;33m";
  for (int i = 0; i < 300; ++i) art.push_back(static_cast<char>(0xB0 + i % 3));
  art += "\x1B[0m";
  WriteFile("DOOR/ART.ANS", art);
  EXPECT_EQ(DisplayFile("C:\\DOOR\\ART.ANS", "", false), kDisplayShown);
  EXPECT_WIRE(*this, art);
  // The sequences were carried out on the sysop's screen too.
  EXPECT_EQ(AttrAt(1, 1), 0x0E);
  EXPECT_EQ(static_cast<uint8_t>(CharAt(1, 1)), 0xB0);
}

struct PauseCase {
  const char* what;
  std::string answers;  // what the caller types at the prompts
  uint8_t result;
  size_t prompts;  // how many times the prompt is shown
  int lastLine;    // the last line the caller receives
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.what; }

TEST_F(DisplayFileTest, AFileOfManyBlocksArrivesWholeAndInOrder) {
  Start(Emulation::Ansi);
  std::string text;
  for (int i = 0; text.size() < 70000; ++i)
    text += "\x1b[" + std::to_string(31 + i % 7) + "m" + NumberedLines(1 + i % 3);
  WriteFile("TXT/BIG.ANS", text);
  EXPECT_EQ(DisplayFile("BIG", "", false), kDisplayShown);
  const std::string wire = TakeWire();
  EXPECT_TRUE(wire == text) << wire.size() << " of " << text.size() << " bytes";
  ExpectIdle();
}

class DisplayPauseTest : public DisplayFileTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(DisplayPauseTest, PausesAfterEveryScreenful) {
  const PauseCase& c = GetParam();
  Start(Emulation::Ansi);
  Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(24));
  WriteFile("TXT/LONG.ASC", NumberedLines(50));
  fossil.Send(c.answers);
  EXPECT_EQ(DisplayFile("LONG", "", true), c.result);
  const std::string wire = TakeWire();
  EXPECT_EQ(Count(wire, kPromptText), c.prompts) << Visible(wire);
  EXPECT_EQ(Count(wire, Erase(kPromptText.size())), c.prompts);
  // Every line up to the last one arrives, none after it.
  EXPECT_NE(wire.find(Line(c.lastLine)), std::string::npos);
  EXPECT_EQ(wire.find(Line(c.lastLine + 1)), std::string::npos);
  // The first prompt comes right after the 23rd line feed, and goes before the 24th line.
  size_t line23 = wire.find("line 23\r\n");
  ASSERT_NE(line23, std::string::npos);
  size_t prompt = wire.find(kPromptText);
  EXPECT_LT(line23, prompt);
  EXPECT_EQ(wire.find("line 23\r\n", 0) + 9 <= prompt, true);
  EXPECT_EQ(wire.substr(line23 + 9, prompt - line23 - 9).find("line"), std::string::npos);
  if (c.lastLine > 23) {
    size_t after = wire.find(Erase(kPromptText.size()) + "line 24\r\n");
    EXPECT_NE(after, std::string::npos);
  }
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DisplayPauseTest,
    ::testing::Values(PauseCase{"Enter goes on for another screenful", "\r\r", 0, 2, 50},
                      PauseCase{"Y too, and other keys wait", "xy\r", 0, 2, 50},
                      PauseCase{"= shows the rest without stopping", "=", 0, 1, 50},
                      PauseCase{"N stops", "N", 2, 1, 23},
                      PauseCase{"n stops too, an extended key is passed over",
                                std::string("\x00\x3Bn", 3), 2, 1, 23}),
    [](const ::testing::TestParamInfo<PauseCase>& p) { return "Case" + std::to_string(p.index); });

TEST_F(DisplayFileTest, PromptIsShownInLightGreyThenTheColourComesBack) {
  // The prompt's colours are backquote codes, which reach the caller as colour commands.
  Start(Emulation::Ansi);
  Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(24));
  WriteFile("TXT/LONG.ASC", "\x1B[1;33m" + NumberedLines(30));
  fossil.Send("\r");
  EXPECT_EQ(DisplayFile("LONG", "", true), 0);
  const std::string wire = TakeWire();
  size_t prompt = wire.find(kPromptText);
  ASSERT_NE(prompt, std::string::npos);
  // Light grey from yellow, and yellow again afterwards, then the prompt rubbed out.
  EXPECT_NE(wire.find("line 23\r\n\x1B[0m" + kPromptText + "\x1B[1;33m" +
                      Erase(kPromptText.size()) + "line 24"),
            std::string::npos)
      << Visible(wire);
  EXPECT_EQ(wire.find('`'), std::string::npos) << Visible(wire);
  EXPECT_EQ(AttrAt(1, 24), 0x0E);
}

TEST_F(DisplayFileTest, AColouredPromptIsErasedByWhatItShows) {
  // The host's English prompts give the more prompt a colour after its answer keys.
  Start(Emulation::Avatar);
  ASSERT_NO_FATAL_FAILURE(OpenEnglishPrompts());
  ASSERT_NE(LangPrompt(68).find("`A11:"), std::string::npos) << "the prompt carries its colour";
  Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(3));
  WriteFile("TXT/LONG.ASC", NumberedLines(4));
  fossil.Send("\r\r");
  EXPECT_EQ(DisplayFile("LONG", "", true), 0);
  // The answer keys stand before the blank that the colour follows. Already light grey,
  // light cyan for the text, grey again, and one rub-out per shown character.
  const std::string more =
      " \x16\x01\x0B" + kPromptText + "\x16\x01\x07" + Erase(kPromptText.size() + 1);
  EXPECT_WIRE(*this, Line(1) + Line(2) + more + Line(3) + Line(4) + more);
}

TEST_F(DisplayFileTest, ScreenLengthOfZeroOrOneDoesNotPause) {
  for (uint16_t length : {uint16_t{0}, uint16_t{1}}) {
    Start(Emulation::Ansi);
    Set(Writable(ExitInfo()), exitinfo::ScreenLength, length);
    WriteFile("TXT/LONG.ASC", NumberedLines(50));
    EXPECT_EQ(DisplayFile("LONG", "", true), 0);
    EXPECT_WIRE(*this, NumberedLines(50));
  }
}

TEST_F(DisplayFileTest, LongLinesCountAsTheLinesTheyWrapInto) {
  Start(Emulation::Ansi);
  Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(4));
  // The line starts at column 1: 79 characters bring it to column 80, where the
  // terminal wraps; every further 80 characters wrap once more. The third wrap makes
  // the fourth line, and the page is full after 239 characters.
  std::string text = std::string(240, 'a') + "b" + NumberedLines(3);
  WriteFile("TXT/WIDE.ASC", text);
  fossil.Send("=");
  EXPECT_EQ(DisplayFile("WIDE", "", true), 0);
  const std::string wire = TakeWire();
  size_t prompt = wire.find(kPromptText);
  ASSERT_NE(prompt, std::string::npos);
  const std::string before = wire.substr(0, prompt);
  EXPECT_EQ(std::count(before.begin(), before.end(), 'a'), 239);
  EXPECT_EQ(before.find('b'), std::string::npos);
  EXPECT_EQ(Count(wire, kPromptText), 1u);
}

TEST_F(DisplayFileTest, StopKeyDuringOutputEndsTheDisplayAndIsTheResult) {
  Start(Emulation::Ansi);
  std::string text = NumberedLines(50) + NumberedLines(50) + NumberedLines(50);
  WriteFile("TXT/LONG.ASC", text);
  bool typed = false;
  fossil.onStatus = [&] {
    if (!typed && fossil.sent.size() > 300) {
      typed = true;
      fossil.Send("xs");
    }
  };
  EXPECT_EQ(DisplayFile("LONG", "sS", false), 's');
  const std::string wire = TakeWire();
  EXPECT_TRUE(typed);
  EXPECT_LT(wire.size(), text.size());
  EXPECT_EQ(wire, text.substr(0, wire.size()));
  EXPECT_GE(fossil.CountCalls('P'), 1u);  // what the driver still held is thrown away
  ExpectIdle();
  EXPECT_EQ(KeyboardStateOf().RemoteKeys, "");
}

TEST_F(DisplayFileTest, WithoutStopKeysAWaitingKeyIsReportedAfterTheDisplay) {
  Start(Emulation::Ansi);
  WriteFile("TXT/LONG.ASC", NumberedLines(10));
  fossil.Send("q");
  EXPECT_EQ(DisplayFile("LONG", "", false), 'q');
  EXPECT_WIRE(*this, NumberedLines(10));
  ExpectIdle();
}

TEST_F(DisplayFileTest, NestedDisplayLeavesTheOuterStateAlone) {
  Start(Emulation::Ansi);
  WriteFile("TXT/INNER.ASC", "inner");
  Writable(DisplayStateOf()).DisplayActive = true;
  Writable(DisplayStateOf()).DisplayMoreNow = true;
  Writable(KeyboardStateOf()).StopKeys = "sS";
  EXPECT_EQ(DisplayFile("INNER", "", false), 0);
  EXPECT_WIRE(*this, "inner");
  EXPECT_TRUE(DisplayStateOf().DisplayActive);
  EXPECT_TRUE(DisplayStateOf().DisplayMoreNow);
  EXPECT_EQ(KeyboardStateOf().StopKeys, "sS");
  EXPECT_EQ(DisplayFile("MISSING", "", false), kDisplayNotFound);
  EXPECT_TRUE(DisplayStateOf().DisplayActive);
}

// A prompt file whose prompt 68 is only "YN": no third answer key.
std::string ShortPromptFile() {
  std::string ral(2 + 2 * 69, '\0');
  ral[0] = 69;
  ral[2 * 68] = static_cast<char>(140);  // prompt 68 at offset 140
  ral[2 * 69] = static_cast<char>(143);  // prompt 69 at 143
  ral += std::string("\0YN", 3);
  ral += std::string("\0x", 2);
  return ral;
}

TEST_F(DisplayFileTest, PromptWithoutThreeKeysFallsBackToTheBuiltInOne) {
  Start(Emulation::Ansi);
  WriteFile("SHORT.RAL", ShortPromptFile());
  ASSERT_EQ(DosOpen("C:\\SHORT.RAL", DosAccess::Read, DosShare::DenyNone,
                    Writable(LanguageStateOf()).PromptFile),
            0);
  Writable(LanguageStateOf()).PromptCount = 69;
  ASSERT_EQ(LangPrompt(68), "YN");
  Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(24));
  WriteFile("TXT/LONG.ASC", NumberedLines(50));
  fossil.Send("=");
  EXPECT_EQ(DisplayFile("LONG", "", true), 0);
  const std::string wire = TakeWire();
  EXPECT_EQ(Count(wire, kPromptText), 1u);
  EXPECT_NE(wire.find("line 50\r\n"), std::string::npos);
}

TEST_F(DisplayFileTest, ColouredPromptFromTheLanguageFileKeepsItsKeys) {
  Start(Emulation::Ansi);
  ASSERT_NO_FATAL_FAILURE(OpenEnglishPrompts());
  const std::string prompt = LangPrompt(68);
  ASSERT_NE(prompt.find("`A"), std::string::npos) << prompt;  // the host colours its prompts
  Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(24));
  WriteFile("TXT/LONG.ASC", NumberedLines(50));
  fossil.Send("n");
  EXPECT_EQ(DisplayFile("LONG", "", true), kDisplayStoppedAtMore);
  const std::string wire = TakeWire();
  EXPECT_EQ(Count(wire, kPromptText), 1u);
  // Only what the prompt shows is erased: from its fifth character, the blank behind the
  // keys' marker, then the text; the colour code leaves nothing on the screen.
  EXPECT_EQ(prompt.substr(0, 5), "YN=\xFF ");
  EXPECT_EQ(Count(wire, "\b \b"), 1 + kPromptText.size());
  ExpectIdle();
}

}  // namespace
}  // namespace zuro::test
