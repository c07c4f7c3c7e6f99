/*
 * Draws the status pages from fields of the shared caller record and reads the result back from
 * rows 23 and 24 of screen memory, counted from 0. Each test changes the record, the modem or host
 * settings or the clock first and then draws, because a page shows what those hold at that moment.
 * A request of 1 to 10 names a page and draws only on a change, while the same page plus 10 draws
 * even when it is current; page 10 turns the line off. Besides the text, the tests pin down
 * colours, cursor, text window and what is sent to the caller.
 */
#include "kit/console/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/session/language.h"
#include "kit/session/language_choice.h"
#include "tests/kit/console/console_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class StatusLineTest : public ConsoleTest {
 protected:
  // The base fixture must come first, since the values set here go on top of its record. They feed
  // the "of Springfield", "Security: 100" and "Time: 57 mins" texts that the page 1 tests expect.
  void SetUp() override {
    ConsoleTest::SetUp();
    Remote(Emulation::Ansi);
    Set(Rec(), exitinfo::Location, "Springfield");
    Set(Rec(), exitinfo::Security, static_cast<uint16_t>(100));
    Set(Rec(), exitinfo::TimeLeft, static_cast<uint16_t>(57));
    PagingOn(true);
  }
  // The paging state is read from a file and not from the record, so it has to be written before
  // the page is drawn.
  void PagingOn(bool on) { WriteFile("PageStat.RA", on ? "3\r\n" : "2\r\n"); }
  // Stores the text with its length in the first byte and the characters after it. A shorter text
  // leaves old characters behind, which the length hides: after "/V42BIS", an empty text only sets
  // the length to 0. The error-free flag is set as well, because the speed shows no protocol
  // without it.
  void ErrorCorrection(const std::string& text) {
    Set(Rec(), exitinfo::ErrorFreeConnect, true);
    ModemConfigRecord& modem = Writable(ModemConfig());
    modem.bytes[modemcfg::kErrorCorrectionText] = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      modem.bytes[modemcfg::kErrorCorrectionText + 1 + i] = static_cast<uint8_t>(text[i]);
  }
  // Adding 10 forces the drawing, so a test can change a field and show the same page again. A
  // plain request for the current page would leave the old rows standing.
  void Show(uint8_t page) {
    ShowStatusLine(static_cast<uint8_t>(page + 10));
    ASSERT_EQ(StatusPage(), page);
  }
};

// At places a field at a column counted from 0. "[PAGE ON]" fills 58 to 66, which leaves two
// blanks before "[Line: 1]" at 69; the longer "[PAGE OFF]" leaves one.
TEST_F(StatusLineTest, PageOneFirstRowForJohnSmithOfSpringfield) {
  Show(1);
  std::string row =
      At(At("John Smith of Springfield at 2400 bps", 58, "[PAGE ON]"), 69, "[Line: 1]");
  ExpectStatusRow(23, row);
  EXPECT_EQ(ScreenRow(23).substr(0, 37), "John Smith of Springfield at 2400 bps");
  EXPECT_EQ(ScreenRow(23).substr(67, 2), "  ");
  EXPECT_WIRE(*this, "");  // the status line is the sysop's alone
}

TEST_F(StatusLineTest, PageOneSecondRowMarkers) {
  // Each marker has a fixed column, so a missing one leaves a gap and doesn't shift the others.
  // The last case has all three graphics modes on: RIP then stands alone and hides both ANSI and
  // AVT.
  struct Case {
    bool sysopNext, rip, ansi, avatar;
    std::string expected;
  } cases[] = {
      {false, false, false, false, At("Security: 100   Time: 57 mins ", 69, "[F9]=Help")},
      {false, false, true, false,
       At(At("Security: 100   Time: 57 mins ", 43, "[ANSI]"), 69, "[F9]=Help")},
      {true, false, true, true,
       At(At(At(At("Security: 100   Time: 57 mins ", 38, "[SN]"), 43, "[ANSI]"), 50, "[AVT]"), 69,
          "[F9]=Help")},
      {false, true, true, true,
       At(At("Security: 100   Time: 57 mins ", 43, "[RIP]"), 69, "[F9]=Help")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Set(Rec(), exitinfo::SysopNext, c.sysopNext);
    Set(Rec(), exitinfo::RipMode, c.rip);
    Writable(CallStateOf()).AnsiOn = c.ansi;
    Writable(CallStateOf()).AvatarOn = c.avatar;
    Show(1);
    ExpectStatusRow(24, c.expected);
  }
}

// The node number is padded to two places, so "[Line:12]" is as wide as "[Line: 1]".
TEST_F(StatusLineTest, PageOneSpeedWithErrorCorrectionNodeAndPagingOff) {
  PagingOn(false);
  Writable(CallStateOf()).NodeNumber = 12;
  ErrorCorrection("ARQ");
  Show(1);
  ExpectStatusRow(
      23, At(At("John Smith of Springfield at 2400/ARQ bps", 58, "[PAGE OFF]"), 69, "[Line:12]"));
  // "ARQ" above got a slash put before it; a text that brings its own slash must not end up with
  // two.
  ErrorCorrection("/V42BIS");
  Show(1);
  EXPECT_EQ(ScreenRow(23).substr(0, 44), "John Smith of Springfield at 2400/V42BIS bps");
  // An error-free connection is marked even when the modem names no protocol.
  ErrorCorrection("");
  Show(1);
  EXPECT_EQ(ScreenRow(23).substr(0, 38), "John Smith of Springfield at 2400/ bps");
  Set(Rec(), exitinfo::ErrorFreeConnect, false);
  Show(1);
  EXPECT_EQ(ScreenRow(23).substr(0, 37), "John Smith of Springfield at 2400 bps");
}

TEST_F(StatusLineTest, PageOneLongCallerIsCutBeforeTheEmsiAndPagingFields) {
  std::string name(35, 'N'), city(25, 'C');
  Set(Rec(), exitinfo::UserName, name);
  Set(Rec(), exitinfo::Location, city);
  ErrorCorrection("/V42BIS");
  // 35 + 4 + 25 + 4 + 4 + 7 + 4 makes 83 characters, longer than the row itself. The cut at 57
  // keeps column 57 blank before the paging field; with EMSI at 51 to 56 the cut moves to 50 for
  // the same reason.
  std::string full = name + " of " + city + " at 2400/V42BIS bps";

  Show(1);  // no EMSI: cut at 57
  ExpectStatusRow(23, At(At(full.substr(0, 57), 58, "[PAGE ON]"), 69, "[Line: 1]"));

  Set(Rec(), exitinfo::EmsiSession, true);
  Show(1);
  ExpectStatusRow(23,
                  At(At(At(full.substr(0, 50), 51, "[EMSI]"), 58, "[PAGE ON]"), 69, "[Line: 1]"));
  EXPECT_EQ(ScreenRow(23).substr(51, 6), "[EMSI]");
  EXPECT_EQ(ScreenRow(23).substr(58, 5), "[PAGE");
}

TEST_F(StatusLineTest, WantChatMarkerBlinksOnPageOneOnly) {
  Set(Rec(), exitinfo::WantChat, true);
  Show(1);
  EXPECT_EQ(ScreenRow(24).substr(56, 12), "[WANTS CHAT]");
  // The marker's 12 characters sit in columns 56 to 67. The cells on both sides are checked too,
  // so the chat colour can't spill into the rest of the row.
  for (int c = 56; c < 68; ++c) EXPECT_EQ(Attr(c, 24), kTestChatColour) << c;
  EXPECT_EQ(Attr(55, 24), kTestStatusColour);
  EXPECT_EQ(Attr(68, 24), kTestStatusColour);
  Show(2);
  EXPECT_EQ(ScreenRow(24).find("[WANTS CHAT]"), std::string::npos);
}

TEST_F(StatusLineTest, PageTwoPhonesCallsAgeAndDates) {
  Set(Rec(), exitinfo::VoicePhone, "555-1234");
  Set(Rec(), exitinfo::LastTime, "13:45");
  Set(Rec(), exitinfo::LastDate, "01-05-96");
  // Dates are stored month first and shown day first with the month's name. One that can't be
  // converted becomes "Invalid" with two blanks, the same nine characters as "05-Jan-96".
  Set(Rec(), exitinfo::FirstDate, "13-01-95");  // no month 13
  Set(Rec(), exitinfo::DataPhone, "555-9876");
  Set(Rec(), exitinfo::NoCalls, 42);
  Set(Rec(), exitinfo::BirthDate, "02-29-60");
  Show(2);
  ExpectStatusRow(
      23, At("Voice#: 555-1234", 22, "Last Call    : 13:45 on 05-Jan-96  First Call : Invalid  "));
  ExpectStatusRow(24, At(At(At("Data #: 555-9876", 22, "Times Called : 42"), 47, "Age : 36"), 58,
                         "Birthdate : 29-Feb-60"));
}

TEST_F(StatusLineTest, PageThreeTransfersAndFlags) {
  Set(Rec(), exitinfo::UploadsK, 1234);
  Set(Rec(), exitinfo::Uploads, 5);
  Set(Rec(), exitinfo::DownloadsK, 678);
  Set(Rec(), exitinfo::Downloads, 9);
  // The lowest bit is the leftmost mark: 5 is bits 0 and 2, giving X-X-----, and 128 is bit 7,
  // giving the single X at the far right.
  Set(Rec(), exitinfo::FlagsA, static_cast<uint8_t>(5));
  Set(Rec(), exitinfo::FlagsB, static_cast<uint8_t>(0));
  Set(Rec(), exitinfo::FlagsC, static_cast<uint8_t>(255));
  Set(Rec(), exitinfo::FlagsD, static_cast<uint8_t>(128));
  Show(3);
  ExpectStatusRow(23, At("UpLoads: 1234k, 5 files", 32, "Downloads: 678k, 9 files"));
  ExpectStatusRow(24, "Flags: (A):X-X-----  (B):--------  (C):XXXXXXXX  (D):-------X");
}

TEST_F(StatusLineTest, PageFourSystemAndEvent) {
  Set(Rec(), exitinfo::LastCaller, "Jane Doe");
  Set(Rec(), exitinfo::TotalCalls, 12345);
  // Blanks and tabs are trimmed from both ends of the comment. The all-blank comment further down
  // trims to nothing, and then the "Com:" label goes as well.
  Set(Rec(), exitinfo::Comment, "  nice guy \t");
  Show(4);
  ExpectStatusRow(23,
                  At("Last Caller: Jane Doe    Total System Calls : 12345", 67, "[Time:14:03]"));
  ExpectStatusRow(24, "Next Event: none, errlvl: 0, Com: nice guy");

  // While the status was not set, the row said "none".
  Set(Rec(), exitinfo::EventStatus, static_cast<uint8_t>(1));
  Set(Rec(), exitinfo::EventStartTime, "03:30");
  Set(Rec(), exitinfo::EventErrorLevel, static_cast<uint8_t>(20));
  Set(Rec(), exitinfo::Comment, "   ");
  Show(4);
  ExpectStatusRow(24, "Next Event: 03:30, errlvl: 20");
}

TEST_F(StatusLineTest, PageFiveLanguageNameEndsAtColumn64) {
  Set(Rec(), exitinfo::MsgsPosted, static_cast<uint16_t>(17));
  Set(Rec(), exitinfo::LastRead, 1234);
  Set(Rec(), exitinfo::Group, static_cast<uint16_t>(3));
  Set(Rec(), exitinfo::Credit, 250);
  Set(Rec(), exitinfo::Handle, "Jay");
  LoadLanguage();  // no language file at all: the name is "Default"
  Show(5);
  ExpectStatusRow(
      23, At(At(At("Msgs posted    : 17", 29, "Highread : 1234"), 58, "Default"), 67, "Group : 3"));
  ExpectStatusRow(24, At("Netmail credit : 250", 29, "Handle   : Jay"));

  // A language record without a name shows none.
  Set(Writable(LanguageStateOf()).Language, langrec::Name, "");
  Show(5);
  ExpectStatusRow(23, At(At("Msgs posted    : 17", 29, "Highread : 1234"), 67, "Group : 3"));

  // The name is right-aligned: ten letters start at 55 and the seven of "Default" at 58, both
  // ending at 64. That keeps two blanks before "Group" at 67.
  Set(Writable(LanguageStateOf()).Language, langrec::Name, "Nederlands");
  Show(5);
  EXPECT_EQ(ScreenRow(23).substr(55, 10), "Nederlands");
  EXPECT_EQ(ScreenRow(23).substr(65, 2), "  ");
}

TEST_F(StatusLineTest, PageSixCentresTheKitsTwoLines) {
  Show(6);
  // Half the length is rounded down, so a line of 5 characters gets 38 blanks. The count is
  // unsigned and would wrap for a text longer than 81.
  auto centred = [](std::string_view text) {
    return std::string(40 - text.size() / 2, ' ') + std::string(text);
  };
  ExpectStatusRow(23, centred(kPage6Line1));
  ExpectStatusRow(24, centred(kPage6Line2));
}

TEST_F(StatusLineTest, PageSevenEmsiDetails) {
  Show(7);
  ExpectStatusRow(23, std::string(kPage7NoEmsi));
  ExpectStatusRow(24, "");

  Set(Rec(), exitinfo::EmsiSession, true);
  Set(Rec(), exitinfo::EmsiSoftware, "FrontDoor 2.12");
  // Seven characters starting at 72 end at 78, so the last column of the row stays blank.
  Set(Rec(), exitinfo::EmsiRequests, "ZMO,PUA");
  Show(7);
  // The version after the last blank moves to the second row; the requests end at 78.
  ExpectStatusRow(23, std::string(kPage7Software) + "FrontDoor ");
  ExpectStatusRow(24, At(std::string(kPage7Version) + "2.12", 72, "ZMO,PUA"));
  EXPECT_EQ(ScreenRow(24).substr(72, 8), "ZMO,PUA ");

  // Without a blank there is nothing to split off: the whole name stays on the first row and the
  // version label has no value after it.
  Set(Rec(), exitinfo::EmsiSoftware, "Binkley");
  Show(7);
  ExpectStatusRow(23, std::string(kPage7Software) + "Binkley");
  ExpectStatusRow(24, At(std::string(kPage7Version), 72, "ZMO,PUA"));
}

TEST_F(StatusLineTest, PageEightIsBlankAndPageNineListsTheKeys) {
  Show(8);
  ExpectStatusRow(23, "");
  ExpectStatusRow(24, "");
  Show(9);
  std::string first = "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
  std::string second =
      "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats";
  // The lengths guard the literals themselves. Each arrow escape is one character, ended by the
  // hyphen after it, and both rows must fit in 80 columns.
  EXPECT_EQ(first.size(), 73u);
  EXPECT_EQ(second.size(), 79u);
  ExpectStatusRow(23, first);
  ExpectStatusRow(24, second);
}

TEST_F(StatusLineTest, PageTenClearsTheRowsAndGivesTheWholeScreenBack) {
  Show(1);
  EXPECT_EQ(Console().windowBottom, 23);
  Show(10);
  // Turning the line off clears its rows in attribute 7 and not in the status colour, and the
  // window grows from 23 rows back to 25.
  ExpectStatusRow(23, "", 7);
  ExpectStatusRow(24, "", 7);
  EXPECT_EQ(Console().windowTop, 1);
  EXPECT_EQ(Console().windowBottom, 25);

  // Already off: the rows are not touched again (they may hold the door's own output).
  ScreenMemory()[23 * 160] = 'D';
  // 20 is the forced form of page 10, yet even that draws nothing once the line is off.
  ShowStatusLine(20);
  EXPECT_EQ(ScreenRow(23)[0], 'D');
  EXPECT_EQ(Console().windowBottom, 25);
}

TEST_F(StatusLineTest, ArgumentRules) {
  Show(3);
  // The cases run in order, each starting from the page the one before left. Starting at 3, a
  // plain 3 does nothing and 13 redraws; 5 draws once and its repeat doesn't; 15 redraws. 0, 21
  // and 255 lie outside 1 to 20 and change neither page nor screen.
  struct Case {
    uint8_t request;
    uint8_t pageAfter;
    bool drawn;
  } cases[] = {{3, 3, false}, {13, 3, true}, {5, 5, true},   {5, 5, false},
               {15, 5, true}, {0, 5, false}, {21, 5, false}, {255, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.request));
    // The mark in the first cell survives unless the rows are drawn, since pages 3 and 5 both
    // begin with a letter there.
    ScreenMemory()[23 * 160] = '#';
    crt::Window(1, 1, 80, 20);  // a window of the door's own: only a drawing resets it
    ShowStatusLine(c.request);
    EXPECT_EQ(StatusPage(), c.pageAfter);
    EXPECT_EQ(ScreenRow(23)[0] != '#', c.drawn);
    EXPECT_EQ(Console().windowBottom, c.drawn ? 23 : 20);
  }
}

TEST_F(StatusLineTest, PageFromTheRecordOutOfRangeIsNeverRedrawn) {
  Set(Rec(), exitinfo::StatusLine, static_cast<uint8_t>(250));
  ScreenMemory()[23 * 160] = '#';
  RedrawStatusLine();  // 250 + 10 must not wrap round to page 4
  EXPECT_EQ(StatusPage(), 250);
  EXPECT_EQ(ScreenRow(23)[0], '#');
  // The bad page number in the record doesn't block a later valid request.
  ShowStatusLine(2);
  EXPECT_EQ(StatusPage(), 2);
}

TEST_F(StatusLineTest, CursorKeepsItsPlaceAndLeavesTheStatusRows) {
  Show(10);
  // Row 25 belongs to the status line once it is drawn, so the cursor is moved up to row 23, the
  // last one in the window, and keeps its column. A cursor already above the status rows, like
  // 5,12 below, stays put in both directions.
  crt::GotoXY(17, 25);
  Show(1);
  EXPECT_EQ(crt::WhereX(), 17);
  EXPECT_EQ(crt::WhereY(), 23);
  crt::GotoXY(5, 12);
  Show(10);
  EXPECT_EQ(crt::WhereX(), 5);
  EXPECT_EQ(crt::WhereY(), 12);
  Show(2);
  EXPECT_EQ(crt::WhereX(), 5);
  EXPECT_EQ(crt::WhereY(), 12);
}

TEST_F(StatusLineTest, DrawingKeepsTheConsoleAttribute) {
  Console().TextAttr = 0x1E;
  // The chat marker makes the drawing use a second colour, so the attribute has to survive that
  // switch too.
  Set(Rec(), exitinfo::WantChat, true);
  Show(1);
  EXPECT_EQ(Console().TextAttr, 0x1E);
  Show(10);
  EXPECT_EQ(Console().TextAttr, 0x1E);
}

TEST_F(StatusLineTest, ColoursComeFromTheHostConfiguration) {
  EXPECT_EQ(StatusColour(), kTestStatusColour);
  EXPECT_EQ(ChatFlagColour(), kTestChatColour);
  Set(Writable(HostConfig()), hostcfg::StatusForeground, static_cast<uint8_t>(14));
  Set(Writable(HostConfig()), hostcfg::StatusBackground, static_cast<uint8_t>(1));
  Set(Writable(HostConfig()), hostcfg::HighlightForeground, static_cast<uint8_t>(12));
  Set(Writable(HostConfig()), hostcfg::HighlightBackground, static_cast<uint8_t>(4));
  // 14 + 1 * 16 is 0x1E. The chat colour is 12 + 4 * 16 = 0x4C with the blink bit 0x80 added,
  // giving 0xCC.
  EXPECT_EQ(StatusColour(), 0x1E);
  EXPECT_EQ(ChatFlagColour(), 0xCC);
  // Page 8 has no text, so the opposite corners show that the colour fills both rows from edge to
  // edge.
  Show(8);
  EXPECT_EQ(Attr(0, 23), 0x1E);
  EXPECT_EQ(Attr(79, 24), 0x1E);
}

TEST_F(StatusLineTest, AgeInTwoDigitYears) {
  struct Case {
    const char* birth;
    DosDate today;
    uint8_t age;
  } cases[] = {
      {"02-29-60", {1996, 2, 28, 3}, 35}, {"02-29-60", {1996, 2, 29, 4}, 36},
      {"02-29-60", {1996, 3, 1, 5}, 36},  {"02-29-60", {1996, 1, 30, 2}, 35},
      {"02-29-60", {2026, 6, 1, 1}, 0},   {"13-01-60", {1996, 3, 5, 2}, 0},
      {"02-32-60", {1996, 3, 5, 2}, 0},   {"02-01-96", {1996, 3, 5, 2}, 0},
      {"", {1996, 3, 5, 2}, 0},           {"12-31-95", {1996, 1, 1, 1}, 0},
      {"12-31-94", {1996, 12, 31, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.birth);
    Set(Rec(), exitinfo::BirthDate, c.birth);
    // The age depends on the fixture's clock, so both dates have to be in place before the call.
    clock.date = c.today;
    EXPECT_EQ(ComputeAge(), c.age);
  }
}

}  // namespace
}  // namespace zuro::test
