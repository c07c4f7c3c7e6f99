// The show: ROZA.ANS, then a script of steps that types, flashes and wipes the search
// text and types the verdict until it fades to dark grey. A script is a table; the two
// programs differ only in theirs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "door/roza_config.h"

namespace zuro {

// Where a step takes its colour from: a ROZA.CFG value, or a fixed console colour.
enum class StepColour : uint8_t { Search, Flash, Verdict, Fixed };
enum class StepPlace : uint8_t { Search, Verdict };

struct ScriptStep {
  // Waited in turn, each one DoorDelay; 0 is no wait.
  std::array<uint16_t, 2> waits{};
  StepColour colour = StepColour::Search;
  uint8_t fixedColour = 0;  // for StepColour::Fixed
  StepPlace place = StepPlace::Search;
  std::string_view text;
};

struct MailScript {
  std::string_view program;   // the program's name, as in its log line
  std::string_view title;     // the door's title: the log line and DoorTitle
  uint8_t configValues;       // how many values ROZA.CFG holds for this program
  uint8_t verdictColourLine;  // the ROZA.CFG line (1-based) with the verdict colour
  std::span<const ScriptStep> steps;
  uint16_t closingWait;  // after the last step
};

// The values of ROZA.CFG as the show uses them.
struct MailConfig {
  int16_t SearchColumn = 0;
  int16_t SearchRow = 0;
  int16_t VerdictColumn = 0;
  int16_t VerdictRow = 0;
  int16_t SearchColour = 0;
  int16_t FlashColour = 0;
  int16_t VerdictColour = 0;
};

MailConfig ConfigFor(const MailScript& script, const ConfigValues& values);

extern const MailScript kGotMailScript;
extern const MailScript kNoMailScript;

// DoorClrScr, then ROZA.ANS from the door's directory exactly as named: no search, no
// stop keys, no pause. A missing screen shows nothing and the show goes on.
void ShowMailScreen();
// Every step: its waits, its colour, the cursor to its place, its text and a line end.
// Then the closing wait.
void PlayMailScript(const MailScript& script, const MailConfig& config);

}  // namespace zuro
