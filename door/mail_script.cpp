#include "door/mail_script.h"

#include "kit/console/door_delay.h"
#include "kit/display/display_file.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "platform/dos_files.h"
#include "platform/every_step.h"
#include "platform/sysop_report.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

constexpr std::string_view kSearchText = "searching for new mail";
constexpr std::string_view kFoundText = "found some mail to ya!";
constexpr std::string_view kSorryText = "sorry no mail to ya!";
constexpr std::string_view kWipe = "                      ";  // as long as the search text
static_assert(kWipe.size() == kSearchText.size());

constexpr uint16_t kType = 80;    // between two typed letters
constexpr uint16_t kFlash = 150;  // between two colours of a finished text
constexpr uint16_t kPause = 400;  // before the verdict starts

using enum StepColour;
constexpr StepPlace kAtSearch = StepPlace::Search;
constexpr StepPlace kAtVerdict = StepPlace::Verdict;

// One letter more of a text being typed.
constexpr ScriptStep Typed(StepColour colour, StepPlace place, std::string_view text, size_t n) {
  return {{kType, 0}, colour, 0, place, text.substr(0, n)};
}
constexpr ScriptStep Shown(uint16_t wait, StepColour colour, StepPlace place,
                           std::string_view text) {
  return {{wait, 0}, colour, 0, place, text};
}
constexpr ScriptStep ShownIn(uint16_t wait, uint8_t colour, StepPlace place,
                             std::string_view text) {
  return {{wait, 0}, Fixed, colour, place, text};
}

constexpr ScriptStep TypeSearch(size_t n) { return Typed(Search, kAtSearch, kSearchText, n); }
constexpr ScriptStep TypeFound(size_t n) { return Typed(Verdict, kAtVerdict, kFoundText, n); }
constexpr ScriptStep TypeSorry(size_t n) { return Typed(Verdict, kAtVerdict, kSorryText, n); }

// Both programs start the same way: the search text is typed, flashed and wiped.
// The steps stand in rows as the show types them.
// clang-format off
constexpr ScriptStep kSearchPhase[] = {
    TypeSearch(1),  TypeSearch(2),  TypeSearch(3),  TypeSearch(4),  TypeSearch(5),
    TypeSearch(6),  TypeSearch(7),  TypeSearch(8),  TypeSearch(9),  TypeSearch(10),
    TypeSearch(11), TypeSearch(12), TypeSearch(13), TypeSearch(14), TypeSearch(15),
    TypeSearch(16), TypeSearch(17), TypeSearch(18), TypeSearch(19), TypeSearch(20),
    TypeSearch(21), TypeSearch(22),
    Shown(kFlash, Flash, kAtSearch, kSearchText),
    ShownIn(kFlash, 15, kAtSearch, kSearchText),
    Shown(kFlash, Flash, kAtSearch, kSearchText),
    Shown(kFlash, Search, kAtSearch, kSearchText),
    Shown(kType, Search, kAtSearch, kSearchText),
    Shown(kType, Search, kAtSearch, kWipe),
};
// clang-format on
static_assert(std::size(kSearchPhase) == 28);

// The verdict's first letter comes after a pause, as if the search had taken a moment.
// clang-format off
constexpr ScriptStep kFoundPhase[] = {
    {{kPause, kType}, Verdict, 0, kAtVerdict, kFoundText.substr(0, 1)},
                     TypeFound(2),  TypeFound(3),  TypeFound(4),  TypeFound(5),
    TypeFound(6),  TypeFound(7),  TypeFound(8),  TypeFound(9),  TypeFound(10),
    TypeFound(11), TypeFound(12), TypeFound(13), TypeFound(14), TypeFound(15),
    TypeFound(16), TypeFound(17), TypeFound(18), TypeFound(19), TypeFound(20),
    TypeFound(21), TypeFound(22),
    Shown(kFlash, Verdict, kAtVerdict, kFoundText),
    Shown(kFlash, Verdict, kAtVerdict, kFoundText),
    ShownIn(kFlash, 7, kAtVerdict, kFoundText),
    ShownIn(kFlash, 15, kAtVerdict, kFoundText),
    ShownIn(kFlash, 7, kAtVerdict, kFoundText),
    ShownIn(kFlash, 8, kAtVerdict, kFoundText),
};
// clang-format on
static_assert(std::size(kFoundPhase) == 28);

// The typing of "sorry no mail to ya!" leaves out its 13-letter stage: "l" and the
// blank after it come together.
// clang-format off
constexpr ScriptStep kSorryPhase[] = {
    {{kPause, kType}, Verdict, 0, kAtVerdict, kSorryText.substr(0, 1)},
                     TypeSorry(2),  TypeSorry(3),  TypeSorry(4),  TypeSorry(5),
    TypeSorry(6),  TypeSorry(7),  TypeSorry(8),  TypeSorry(9),  TypeSorry(10),
    TypeSorry(11), TypeSorry(12),                 TypeSorry(14), TypeSorry(15),
    TypeSorry(16), TypeSorry(17), TypeSorry(18), TypeSorry(19), TypeSorry(20),
    Shown(kFlash, Verdict, kAtVerdict, kSorryText),
    Shown(kFlash, Verdict, kAtVerdict, kSorryText),
    Shown(kFlash, Verdict, kAtVerdict, kSorryText),
    ShownIn(kFlash, 7, kAtVerdict, kSorryText),
    ShownIn(kFlash, 15, kAtVerdict, kSorryText),
    ShownIn(kFlash, 7, kAtVerdict, kSorryText),
    ShownIn(kFlash, 8, kAtVerdict, kSorryText),
    ShownIn(kFlash, 8, kAtVerdict, kSorryText),
    ShownIn(kFlash, 8, kAtVerdict, kSorryText),
};
// clang-format on
static_assert(std::size(kSorryPhase) == 28);

template <size_t A, size_t B>
constexpr std::array<ScriptStep, A + B> Join(const ScriptStep (&a)[A], const ScriptStep (&b)[B]) {
  std::array<ScriptStep, A + B> all{};
  for (size_t i = 0; i < A; ++i) all[i] = a[i];
  for (size_t i = 0; i < B; ++i) all[A + i] = b[i];
  return all;
}

constexpr auto kGotMailSteps = Join(kSearchPhase, kFoundPhase);
constexpr auto kNoMailSteps = Join(kSearchPhase, kSorryPhase);

constexpr uint16_t kClosingWait = 800;

uint8_t ColourOf(const ScriptStep& step, const MailConfig& c) {
  switch (step.colour) {
    case Search: return static_cast<uint8_t>(c.SearchColour);
    case Flash: return static_cast<uint8_t>(c.FlashColour);
    case Verdict: return static_cast<uint8_t>(c.VerdictColour);
    case Fixed: break;
  }
  return step.fixedColour;
}

}  // namespace

const MailScript kGotMailScript{
    "gotmail", "gotmail 1.00 - new mail announcer (found mail)", 7, 7, kGotMailSteps, kClosingWait};
const MailScript kNoMailScript{
    "nomail", "nomail 1.00 - new mail announcer (no mail)", 8, 8, kNoMailSteps, kClosingWait};

MailConfig ConfigFor(const MailScript& script, const ConfigValues& values) {
  MailConfig c;
  c.SearchColumn = values[0];
  c.SearchRow = values[1];
  c.VerdictColumn = values[2];
  c.VerdictRow = values[3];
  c.SearchColour = values[4];
  c.FlashColour = values[5];
  size_t line = script.verdictColourLine;
  c.VerdictColour = line >= 1 && line <= values.size() ? values[line - 1] : 0;
  return c;
}

void ShowMailScreen() {
  DoorClrScr();
  const std::string screen = CallStateOf().DoorDir + "ROZA.ANS";
  // Without the screen the show plays on a clear one, and the caller is told nothing;
  // the sysop learns why the door shows so little.
  // The screen is opened once, by the display; only a screen it could not show is
  // opened again, for the reason.
  if (DisplayFile(screen, "", false) != kDisplayNotFound) return;
  DosFile file;
  if (uint16_t error = DosOpen(screen, DosAccess::Read, DosShare::DenyNone, file))
    SysopReport(screen + " (" + DosWhere(screen) + "): " + DosErrorText(error) +
                "; the show plays on a clear screen");
}

// Its own function, not folded into its one caller's start-up code: the show's loop runs at
// every step and lies with the rest of a wake's code.
ZURO_EVERY_STEP [[gnu::noinline]] void PlayMailScript(const MailScript& script,
                                                    const MailConfig& config) {
  // ROZA.CFG gives columns from 16 on: a value of 20 is column 36. Rows and colours are
  // taken as bytes, and DoorGotoXY keeps whatever comes out on the screen.
  const uint8_t searchColumn = static_cast<uint8_t>(config.SearchColumn + 16);
  const uint8_t searchRow = static_cast<uint8_t>(config.SearchRow);
  const uint8_t verdictColumn = static_cast<uint8_t>(config.VerdictColumn + 16);
  const uint8_t verdictRow = static_cast<uint8_t>(config.VerdictRow);
  for (const ScriptStep& step : script.steps) {
    for (uint16_t wait : step.waits)
      if (wait != 0) DoorDelay(wait);
    DoorTextColor(ColourOf(step, config));
    if (step.place == StepPlace::Search)
      DoorGotoXY(searchColumn, searchRow);
    else
      DoorGotoXY(verdictColumn, verdictRow);
    WriteLn(step.text);
  }
  DoorDelay(script.closingWait);
}

}  // namespace zuro
