#include "door/mail_script.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/console/status_line.h"
#include "kit/kit.h"
#include "platform/console.h"
#include "tests/support/kit_fixture.h"

namespace zuro::test {
namespace {

// One step as the caller lives it: so many BIOS ticks of waiting, then these bytes.
struct Beat {
  int ticks = 0;
  std::string bytes;
};

// A step as the show is meant to be, written out by hand from what the caller should see
// rather than taken from the program's own tables, so a wrong table cannot agree with
// itself.
struct Meant {
  int ticks;
  uint8_t colour;
  bool atVerdict;
  std::string text;
};

std::vector<Meant> MeantSteps(bool gotmail, const MailConfig& c) {
  const auto search = static_cast<uint8_t>(c.SearchColour);
  const auto flash = static_cast<uint8_t>(c.FlashColour);
  const auto verdict = static_cast<uint8_t>(c.VerdictColour);
  const std::string searchText = "searching for new mail";
  std::vector<Meant> steps;
  for (size_t n = 1; n <= 22; ++n) steps.push_back({1, search, false, searchText.substr(0, n)});
  steps.push_back({3, flash, false, searchText});
  steps.push_back({3, 15, false, searchText});
  steps.push_back({3, flash, false, searchText});
  steps.push_back({3, search, false, searchText});
  steps.push_back({1, search, false, searchText});
  steps.push_back({1, search, false, std::string(22, ' ')});
  const std::string verdictText = gotmail ? "found some mail to ya!" : "sorry no mail to ya!";
  for (size_t n = 1; n <= verdictText.size(); ++n) {
    if (!gotmail && n == 13) continue;
    // 400 ms (7 ticks) and 80 ms (1 tick) before the first letter.
    steps.push_back({n == 1 ? 8 : 1, verdict, true, verdictText.substr(0, n)});
  }
  std::vector<uint8_t> tail =
      gotmail ? std::vector<uint8_t>{verdict, verdict, 7, 15, 7, 8}
              : std::vector<uint8_t>{verdict, verdict, verdict, 7, 15, 7, 8, 8, 8};
  for (uint8_t colour : tail) steps.push_back({3, colour, true, verdictText});
  return steps;
}

// What an ANSI terminal is told for each change of colour the sample shows use.
const std::map<std::pair<int, int>, std::string> kAnsiColour = {
    {{7, 11}, "\x1B[1;36m"}, {{11, 14}, "\x1B[33m"}, {{14, 15}, "\x1B[37m"}, {{15, 14}, "\x1B[33m"},
    {{14, 11}, "\x1B[36m"},  {{11, 10}, "\x1B[32m"}, {{10, 7}, "\x1B[0m"},   {{7, 15}, "\x1B[1m"},
    {{15, 7}, "\x1B[0m"},    {{7, 8}, "\x1B[1;30m"}, {{11, 15}, "\x1B[37m"}, {{15, 11}, "\x1B[36m"},
};

class MailScriptTest : public KitTest {
 protected:
  // Plays the script, cutting what the caller receives into beats at the waits.
  std::vector<Beat> Play(const MailScript& script, const MailConfig& config) {
    std::vector<size_t> releases;
    multitasker.onRelease = [&] {
      ++bios.ticks;
      releases.push_back(fossil.sent.size());
    };
    const size_t start = fossil.sent.size();
    PlayMailScript(script, config);
    const std::string wire = fossil.sent.substr(start);
    std::vector<Beat> beats;
    size_t at = 0;
    for (size_t r : releases) {
      r -= start;
      if (beats.empty() || r > at) {
        if (!beats.empty()) beats.back().bytes = wire.substr(at, r - at);
        beats.push_back({});
        at = r;
      }
      ++beats.back().ticks;
    }
    if (!beats.empty()) beats.back().bytes = wire.substr(at);
    return beats;
  }

  // The beats meant for a caller of this emulation, the cursor starting at (1, 1) in
  // light grey, with the last text row of the window given.
  std::vector<Beat> Meant(Emulation e, bool gotmail, const MailConfig& c, int bottom) {
    std::vector<Beat> beats;
    int lastColour = 7;
    int cursorRow = 1;
    for (const auto& step : MeantSteps(gotmail, c)) {
      Beat b;
      b.ticks = step.ticks;
      if (step.colour != lastColour) {
        if (e == Emulation::Ansi) {
          auto it = kAnsiColour.find({lastColour, step.colour});
          EXPECT_NE(it, kAnsiColour.end()) << lastColour << " to " << int(step.colour);
          if (it != kAnsiColour.end()) b.bytes += it->second;
        } else if (e == Emulation::Avatar) {
          b.bytes += std::string{'\x16', '\x01', static_cast<char>(step.colour)};
        }
        if (e != Emulation::Plain) lastColour = step.colour;
      }
      int column = std::min(80, (step.atVerdict ? c.VerdictColumn : c.SearchColumn) + 16);
      int row = step.atVerdict ? c.VerdictRow : c.SearchRow;
      row = std::min(row, bottom);
      if (e == Emulation::Ansi) {
        if (row == cursorRow)
          b.bytes += "\x1B[" + std::to_string(column - 1) + "C";
        else
          b.bytes += "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      } else if (e == Emulation::Avatar) {
        b.bytes += std::string{'\x16', '\x08', static_cast<char>(row), static_cast<char>(column)};
      } else {
        // A plain terminal only goes down and along: line ends, then blanks.
        for (; cursorRow < row; ++cursorRow) b.bytes += "\r\n";
        b.bytes += std::string(static_cast<size_t>(column - 1), ' ');
        row = cursorRow;
      }
      b.bytes += step.text + "\r\n";
      cursorRow = std::min(row + 1, bottom);
      beats.push_back(b);
    }
    beats.push_back({15, ""});  // the closing 800 ms
    return beats;
  }

  void ExpectBeats(const std::vector<Beat>& got, const std::vector<Beat>& meant) {
    ASSERT_EQ(got.size(), meant.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ticks, meant[i].ticks) << "wait before step " << i + 1;
      EXPECT_EQ(Visible(got[i].bytes), Visible(meant[i].bytes)) << "step " << i + 1;
    }
  }
};

const MailConfig kSample{20, 12, 20, 14, 11, 14, 10};

enum class Term { Plain, Ansi, Avatar };

struct ShowCase {
  const char* what;
  bool gotmail;
  Term term;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.what; }

class WholeShowTest : public MailScriptTest, public ::testing::WithParamInterface<ShowCase> {
 protected:
  Emulation EmulationOf(Term t) {
    return t == Term::Ansi     ? Emulation::Ansi
           : t == Term::Avatar ? Emulation::Avatar
                               : Emulation::Plain;
  }
};

TEST_P(WholeShowTest, CallerReceivesEveryStepAfterItsWait) {
  const ShowCase& c = GetParam();
  StartSession(EmulationOf(c.term));
  const MailScript& script = c.gotmail ? kGotMailScript : kNoMailScript;
  ExpectBeats(Play(script, kSample), Meant(EmulationOf(c.term), c.gotmail, kSample, 25));
}

INSTANTIATE_TEST_SUITE_P(Scripts, WholeShowTest,
                         ::testing::Values(ShowCase{"gotmail ansi", true, Term::Ansi},
                                           ShowCase{"gotmail avatar", true, Term::Avatar},
                                           ShowCase{"gotmail plain", true, Term::Plain},
                                           ShowCase{"nomail ansi", false, Term::Ansi},
                                           ShowCase{"nomail avatar", false, Term::Avatar},
                                           ShowCase{"nomail plain", false, Term::Plain}),
                         [](const ::testing::TestParamInfo<ShowCase>& p) {
                           std::string name = p.param.what;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST_F(MailScriptTest, ScriptsHaveTheirLengths) {
  EXPECT_EQ(kGotMailScript.steps.size(), 56u);
  EXPECT_EQ(kNoMailScript.steps.size(), 56u);
  EXPECT_EQ(kGotMailScript.closingWait, 800);
  EXPECT_EQ(kNoMailScript.closingWait, 800);
}

TEST_F(MailScriptTest, VerdictEndsInDarkGreyAtItsPlaceAndTheSearchTextIsWiped) {
  StartSession(Emulation::Ansi);
  PlayMailScript(kGotMailScript, kSample);
  EXPECT_EQ(Row(12), "");
  EXPECT_EQ(Row(14), std::string(35, ' ') + "found some mail to ya!");
  for (int column = 36; column < 36 + 22; ++column) EXPECT_EQ(AttrAt(column, 14), 8) << column;
}

TEST_F(MailScriptTest, NomailShowsTheThirteenthLetterWithTheFourteenth) {
  StartSession(Emulation::Ansi);
  auto beats = Play(kNoMailScript, kSample);
  ASSERT_GT(beats.size(), 41u);
  // Steps 40 and 41 (0-based 39 and 40): "sorry no mai", then "sorry no mail ".
  EXPECT_EQ(Visible(beats[39].bytes), Visible("\x1B[14;36Hsorry no mai\r\n"));
  EXPECT_EQ(Visible(beats[40].bytes), Visible("\x1B[14;36Hsorry no mail \r\n"));
}

TEST_F(MailScriptTest, FlashInTheSearchColourSendsNoColourForIt) {
  StartSession(Emulation::Ansi);
  MailConfig c = kSample;
  c.FlashColour = c.SearchColour;
  auto beats = Play(kGotMailScript, c);
  ExpectBeats(beats, Meant(Emulation::Ansi, true, c, 25));
  ASSERT_GT(beats.size(), 27u);
  // Step 23 keeps the colour; only white (24) and the way back from it (25) are sent.
  EXPECT_EQ(beats[22].bytes.rfind("\x1B[12;36H", 0), 0u);
  EXPECT_EQ(beats[23].bytes.rfind("\x1B[37m", 0), 0u);
  EXPECT_EQ(beats[24].bytes.rfind("\x1B[36m", 0), 0u);
  EXPECT_EQ(beats[25].bytes.rfind("\x1B[12;36H", 0), 0u);
  EXPECT_EQ(beats[26].bytes.rfind("\x1B[12;36H", 0), 0u);
}

TEST_F(MailScriptTest, RowsBelowTheWindowGoToItsLastRow) {
  StartSession(Emulation::Ansi);
  ShowStatusLine(8);  // the status rows take 24 and 25
  MailConfig c = kSample;
  c.VerdictRow = 24;
  auto beats = Play(kGotMailScript, c);
  ExpectBeats(beats, Meant(Emulation::Ansi, true, c, 23));
  ASSERT_GT(beats.size(), 29u);
  EXPECT_EQ(beats[28].bytes.rfind("\x1B[32m\x1B[23;36H", 0), 0u);
  // The line end on the last row scrolls the window; the cursor stays on row 23.
  EXPECT_EQ(beats[29].bytes, "\x1B[35Cfo\r\n");
}

TEST_F(MailScriptTest, ColumnsBeyondTheScreenStopAtColumnEighty) {
  StartSession(Emulation::Ansi);
  MailConfig c = kSample;
  c.SearchColumn = 70;  // column 86
  auto beats = Play(kGotMailScript, c);
  ASSERT_GT(beats.size(), 28u);
  EXPECT_EQ(Visible(beats[0].bytes), Visible("\x1B[1;36m\x1B[12;80Hs\r\n"));
  for (size_t i = 1; i < 28; ++i) {
    std::string bytes = beats[i].bytes;
    // A colour change comes first, where there is one.
    if (bytes.rfind("\x1B[", 0) == 0 && bytes.find('m') < bytes.find('H'))
      bytes.erase(0, bytes.find('m') + 1);
    EXPECT_EQ(bytes.rfind("\x1B[12;80H", 0), 0u) << "step " << i + 1 << ": " << Visible(bytes);
  }
}

}  // namespace
}  // namespace zuro::test
