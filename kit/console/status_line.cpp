/*
 * Builds the sysop's status pages as two rows of text and writes them at the bottom of the local
 * screen. ShowStatusLine decides whether a page needs drawing, and Draw gets its rows from
 * PageTexts, paints them, sets the text window and records the page number last. The page builders
 * only read the session record, the configuration and the call state, so a page shows the values
 * of the moment it was drawn. The current page lives in the session record, where StatusPage reads
 * it back.
 */
#include "kit/console/status_line.h"

#include <string>
#include <utility>

#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/platform.h"

namespace zuro {

namespace {

constexpr uint8_t kRowWidth = 80;
constexpr uint8_t kFirstStatusRow = 23;  // counted from 0
constexpr uint8_t kSecondStatusRow = 24;
constexpr uint8_t kStatusOffAttr = 7;

// Date format 4 of the host: 05-Jan-96.
constexpr uint8_t kDayMonthNameYear = 4;

// One status row under construction. Every step keeps it within the 80 columns, so a
// long name or comment cuts the row instead of running into the next one.
class StatusRow {
 public:
  StatusRow& Add(std::string_view text) {
    text_ = Cut(text_ + std::string(text), kRowWidth);
    return *this;
  }
  StatusRow& Pad(uint8_t width) {
    text_ = Cut(PadRight(text_, width), kRowWidth);
    return *this;
  }
  StatusRow& CutTo(size_t width) {
    text_ = Cut(text_, width);
    return *this;
  }
  const std::string& Text() const { return text_; }
  std::string& Text() { return text_; }

 private:
  std::string text_;
};

std::string Num(int32_t value) { return LongToStr(value); }

std::string Date(std::string_view date) { return FormatDate(date, kDayMonthNameYear); }

// Puts the middle of the text at column 40: the 19 characters of kPage6Line1 get 40 - 9 = 31
// blanks in front. From 80 characters on there are none, as the unsigned subtraction would
// otherwise wrap.
std::string Centred(std::string_view text) {
  size_t blanks = text.size() / 2 >= 40 ? 0 : 40 - text.size() / 2;
  return Cut(std::string(blanks, ' ') + std::string(text), kRowWidth);
}

using RowPair = std::pair<StatusRow, StatusRow>;

RowPair PageOne() {
  const ExitInfoRecord& rec = ExitInfo();
  RowPair rows;
  StatusRow& first = rows.first;
  first.Add(Get(rec, exitinfo::UserName)).Add(" of ").Add(Get(rec, exitinfo::Location));
  first.Add(" at ").Add(Num(Get(rec, exitinfo::Baud)));
  if (Get(rec, exitinfo::ErrorFreeConnect)) {
    // The modem's error-correction text, e.g. "/ARQ" or "V42BIS"; the "/" marks an
    // error-free connection even when the modem configuration names no protocol.
    std::string ec = GetTail(ModemConfig(), modemcfg::kErrorCorrectionText);
    // "V42BIS" becomes "/V42BIS", "/ARQ" stays as it is, and an empty text leaves a lone "/". The
    // empty test must come first because front() needs a character.
    if (ec.empty() || ec.front() != '/') first.Add("/");
    first.Add(ec);
  }
  first.Add(" bps");
  // The cut to 50 leaves a blank before the tag, which then fills columns 51 to 56, counted from
  // 0. The next cut, to 57, therefore trims a long name or location but never the tag.
  if (Get(rec, exitinfo::EmsiSession)) first.CutTo(50).Pad(51).Add("[EMSI]");
  first.CutTo(57).Pad(58).Add("[PAGE ").Add(PagingAllowed() ? "ON" : "OFF").Add("]");
  first.Pad(69).Add("[Line:").Add(PadLeft(Num(CallStateOf().NodeNumber), 2)).Add("]");

  StatusRow& second = rows.second;
  second.Add("Security: ").Add(PadRight(Num(Get(rec, exitinfo::Security)), 5));
  second.Add(" Time: ").Add(Num(Get(rec, exitinfo::TimeLeft))).Add(" mins ");
  if (Get(rec, exitinfo::SysopNext)) second.Pad(38).Add("[SN]");
  // RIP takes the place of both the ANSI and the AVATAR tag. The tags end before column 56, where
  // Draw may lay the chat flag over this row.
  if (Get(rec, exitinfo::RipMode)) {
    second.Pad(43).Add("[RIP]");
  } else if (CallStateOf().AnsiOn) {
    second.Pad(43).Add("[ANSI]");
    if (CallStateOf().AvatarOn) second.Pad(50).Add("[AVT]");
  }
  second.Pad(69).Add("[F9]=Help");
  return rows;
}

RowPair PageTwo() {
  const ExitInfoRecord& rec = ExitInfo();
  RowPair rows;
  // The label takes 8 columns, so a number of up to 14 characters leaves the next label at column
  // 22 on both rows. A longer one pushes it right and is cut after 21 characters.
  rows.first.Add("Voice#: ").Add(Get(rec, exitinfo::VoicePhone)).Pad(22).CutTo(29);
  rows.first.Add("Last Call    : ").Add(Get(rec, exitinfo::LastTime)).Add(" on ");
  rows.first.Add(Date(Get(rec, exitinfo::LastDate)));
  rows.first.Add("  First Call : ").Add(Date(Get(rec, exitinfo::FirstDate)));
  rows.second.Add("Data #: ").Add(Get(rec, exitinfo::DataPhone)).Pad(22).CutTo(29);
  rows.second.Add("Times Called : ").Add(Num(Get(rec, exitinfo::NoCalls)));
  rows.second.Pad(47).Add("Age : ").Add(Num(ComputeAge()));
  rows.second.Pad(58).Add("Birthdate : ").Add(Date(Get(rec, exitinfo::BirthDate)));
  return rows;
}

RowPair PageThree() {
  const ExitInfoRecord& rec = ExitInfo();
  RowPair rows;
  rows.first.Add("UpLoads: ").Add(Num(Get(rec, exitinfo::UploadsK))).Add("k, ");
  rows.first.Add(Num(Get(rec, exitinfo::Uploads))).Add(" files").Pad(32);
  rows.first.Add("Downloads: ").Add(Num(Get(rec, exitinfo::DownloadsK))).Add("k, ");
  rows.first.Add(Num(Get(rec, exitinfo::Downloads))).Add(" files");
  rows.second.Add("Flags: (A):").Add(FlagsToText(Get(rec, exitinfo::FlagsA)));
  rows.second.Add("  (B):").Add(FlagsToText(Get(rec, exitinfo::FlagsB)));
  rows.second.Add("  (C):").Add(FlagsToText(Get(rec, exitinfo::FlagsC)));
  rows.second.Add("  (D):").Add(FlagsToText(Get(rec, exitinfo::FlagsD)));
  return rows;
}

RowPair PageFour() {
  const ExitInfoRecord& rec = ExitInfo();
  RowPair rows;
  rows.first.Add("Last Caller: ").Add(Get(rec, exitinfo::LastCaller));
  rows.first.Add("    Total System Calls : ").Add(Num(Get(rec, exitinfo::TotalCalls)));
  rows.first.Pad(67).Add("[Time:").Add(TimeStr()).Add("]");
  if (Get(rec, exitinfo::EventStatus) == 1) {
    rows.second.Add("Next Event: ").Add(Get(rec, exitinfo::EventStartTime)).Add(", ");
    rows.second.Add("errlvl: ").Add(Num(Get(rec, exitinfo::EventErrorLevel)));
  } else {
    rows.second.Add("Next Event: none, errlvl: 0");
  }
  // Trimmed first, so a comment of blanks adds no label. It goes last because it is the part that
  // may be cut at column 80.
  std::string comment = TrimBlanks(Get(rec, exitinfo::Comment));
  if (!comment.empty()) rows.second.Add(", Com: ").Add(comment);
  return rows;
}

RowPair PageFive() {
  const ExitInfoRecord& rec = ExitInfo();
  RowPair rows;
  rows.first.Add("Msgs posted    : ").Add(Num(Get(rec, exitinfo::MsgsPosted))).Pad(29);
  rows.first.Add("Highread : ").Add(Num(Get(rec, exitinfo::LastRead)));
  // The language name ends at column 64, however long it is.
  std::string language = Cut(LanguageName(), 65);
  // The cut to 65 keeps this subtraction from going below zero. A name of 7 characters pads the
  // row to 58 and fills columns 58 to 64.
  rows.first.Pad(static_cast<uint8_t>(65 - language.size())).Add(language);
  rows.first.Pad(67).Add("Group : ").Add(Num(Get(rec, exitinfo::Group)));
  rows.second.Add("Netmail credit : ").Add(Num(Get(rec, exitinfo::Credit))).Pad(29);
  rows.second.Add("Handle   : ").Add(Get(rec, exitinfo::Handle));
  return rows;
}

RowPair PageSix() {
  RowPair rows;
  rows.first.Add(Centred(kPage6Line1));
  rows.second.Add(Centred(kPage6Line2));
  return rows;
}

RowPair PageSeven() {
  const ExitInfoRecord& rec = ExitInfo();
  RowPair rows;
  if (!Get(rec, exitinfo::EmsiSession)) {
    rows.first.Add(kPage7NoEmsi);
    return rows;
  }
  std::string software = Get(rec, exitinfo::EmsiSoftware);
  rows.first.Add(kPage7Software).Add(software);
  // "FrontDoor 2.12": the mailer's name stays on the first row, its version goes to the
  // second.
  std::string moved;
  // The software name is tested, not the row, because the label itself contains blanks: a name
  // without a version would otherwise be moved to the second row whole.
  if (software.find(' ') != std::string::npos) {
    std::string& first = rows.first.Text();
    size_t lastBlank = first.rfind(' ');
    if (lastBlank != std::string::npos) {
      moved = first.substr(lastBlank + 1);
      first.erase(lastBlank + 1);
    }
  }
  std::string requests = Get(rec, exitinfo::EmsiRequests);
  rows.second.Add(kPage7Version).Add(moved);
  // Sets the requests flush right: 4 characters start at column 75 and end at 78.
  rows.second.Pad(static_cast<uint8_t>(79 - requests.size())).Add(requests);
  return rows;
}

RowPair PageNine() {
  RowPair rows;
  rows.first.Add("ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS");
  rows.second.Add(
      "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats");
  return rows;
}

RowPair PageTexts(uint8_t page) {
  switch (page) {
    case 1: return PageOne();
    case 2: return PageTwo();
    case 3: return PageThree();
    case 4: return PageFour();
    case 5: return PageFive();
    case 6: return PageSix();
    case 7: return PageSeven();
    case 9: return PageNine();
    default: return {};  // 8 is blank, 10 clears the rows
  }
}

void Draw(uint8_t page) {
  RowPair rows = PageTexts(page);
  uint8_t current = StatusPage();

  uint8_t saved = Console().TextAttr;
  Console().TextAttr = page == kStatusNone ? kStatusOffAttr : StatusColour();
  // With the status line already off, the two rows belong to the door's output, and blanking them
  // would wipe it. Otherwise the empty rows of page 10 are padded to 80 blanks and clear the old
  // page.
  if (!(page == kStatusNone && current == kStatusNone)) {
    WriteDirect(0, kFirstStatusRow, PadRight(rows.first.Text(), kRowWidth));
    WriteDirect(0, kSecondStatusRow, PadRight(rows.second.Text(), kRowWidth));
  }
  // Laid over the finished second row, so it must follow the row writes. Its 12 characters fill
  // columns 56 to 67, just short of "[F9]=Help" at 69.
  if (page == 1 && Get(ExitInfo(), exitinfo::WantChat)) {
    Console().TextAttr = ChatFlagColour();
    WriteDirect(56, kSecondStatusRow, "[WANTS CHAT]");
  }
  Console().TextAttr = saved;

  // The cursor stays where the door left it; only a cursor in the status rows moves up
  // into the shorter window.
  uint8_t column = crt::WhereX();
  uint8_t row = crt::WhereY();
  // Window rows count from 1, so the 23 that is the first status row for WriteDirect is here the
  // last row above it. A cursor on row 25 moves up to 23.
  uint8_t bottom = page == kStatusNone ? kScreenRows : kFirstStatusRow;
  if (row > bottom) row = bottom;
  // The cursor position is read before the window changes and set again after it, so it does not
  // depend on where Window leaves the cursor.
  crt::Window(1, 1, kScreenColumns, bottom);
  crt::GotoXY(column, row);

  // Holds 1 to 10 even after a forced draw, since ShowStatusLine has already taken off the 10.
  SetStatusPage(page);
}

}  // namespace

ZURO_EVERY_STEP uint8_t StatusPage() { return Get(ExitInfo(), exitinfo::StatusLine); }

// A PC text attribute keeps the foreground in the low four bits and the background above them: 15
// on 1 gives 15 + 16 = 31.
uint8_t StatusColour() {
  const HostConfigRecord& cfg = HostConfig();
  return static_cast<uint8_t>(Get(cfg, hostcfg::StatusForeground) +
                              16 * Get(cfg, hostcfg::StatusBackground));
}

// Adding 128 sets the top attribute bit, which makes text blink in the usual PC text mode.
uint8_t ChatFlagColour() {
  const HostConfigRecord& cfg = HostConfig();
  return static_cast<uint8_t>(Get(cfg, hostcfg::HighlightForeground) +
                              16 * Get(cfg, hostcfg::HighlightBackground) + 128);
}

void ShowStatusLine(uint8_t page) {
  // Page 3 asked for while 3 is shown stops here, but 13 passes and draws it again. The function
  // keys arrive as 11 to 20 (F9 is 67 - 48 = 19), so pressing one twice repaints its page.
  if (page == StatusPage()) return;
  if (page >= 1 && page <= 10)
    Draw(page);
  else if (page >= 11 && page <= 20)
    Draw(static_cast<uint8_t>(page - 10));
}

void RedrawStatusLine() {
  uint8_t page = StatusPage();
  // 245 + 10 = 255 is the most a uint8_t holds; 247 would wrap round to page 1.
  if (page <= 245) ShowStatusLine(static_cast<uint8_t>(page + 10));
}

uint8_t ComputeAge() {
  std::string birth = Get(ExitInfo(), exitinfo::BirthDate);
  auto part = [&](size_t from) {
    // A date too short for a part gives 0 there, so a missing month or day fails the range test
    // below and the age is 0.
    return from < birth.size() ? StrToLong(std::string_view(birth).substr(from, 2)) : 0;
  };
  int32_t month = part(0);
  int32_t day = part(3);
  int32_t year = part(6);
  DosDate today = P().clock->Today();
  int32_t thisYear = today.year % 100;
  // The last test also keeps the subtraction below from going negative.
  if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1 || day > 31 || thisYear <= year)
    return 0;
  // Counts as if this year's birthday were still to come, then adds it once reached. Born
  // 06-15-70, the caller is 96 - 70 - 1 = 25 on 14 June 1996 and 26 the day after.
  int32_t age = thisYear - year - 1;
  if (today.month > month || (today.month == month && today.day >= day)) ++age;
  return static_cast<uint8_t>(age);
}

}  // namespace zuro
