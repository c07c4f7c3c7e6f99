#include "kit/hotkeys.h"

#include <string>

#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/display/display_file.h"
#include "kit/link/com.h"
#include "kit/macros.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/random.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

constexpr char kEsc = 27;
constexpr char kBackspace = 8;
constexpr char kEnter = 13;

// The sysop's answer on the local keyboard, read directly: no poll, so the caller's side
// stands still while the sysop types. An extended key (0 and its scan code) is one key
// and answers nothing; its scan code must not pass for a letter or digit.
//
// While the host's request to end is pending the keyboard answers Enter to let the next
// poll end the door, but not every prompt takes Enter: the answer is then Esc, which
// leaves every prompt with nothing changed.
char LocalAnswer() {
  for (;;) {
    if (PendingStopSignal()) return kEsc;
    char key = static_cast<char>(crt::ReadKey());
    if (key != '\0') return key;
    crt::ReadKey();
  }
}

// Draws a prompt of a sysop key over the status rows.
void StatusPrompt(std::string_view text) { WriteDirect(0, 23, PadRight(text, 80)); }

// A value from 0 to 254.
uint8_t NoiseValue() { return static_cast<uint8_t>(RandomNumber() % 255u); }

bool NoiseDiscarded(uint8_t value) {
  // Characters that would make the caller's terminal or the kit's own pipeline do
  // something other than show garbage (AVATAR and display codes, ...).
  static constexpr uint8_t kDiscarded[] = {1, 6, 11, 12, 17, 19, 22, 23, 25, 26, 96};
  for (uint8_t d : kDiscarded)
    if (d == value) return true;
  return false;
}

}  // namespace

void BindDefaultHotkeys() {
  ClearHotkeys();
  BindHotkey(0x10, QuitToBbs);                                          // Alt-Q
  BindHotkey(0x18, PagingOptions);                                      // Alt-O
  BindHotkey(0x1F, ChangeSecurity);                                     // Alt-S
  BindHotkey(0x22, LineNoise);                                          // Alt-G
  BindHotkey(0x23, HangUp);                                             // Alt-H
  BindHotkey(0x24, SysopShell);                                         // Alt-J
  BindHotkey(0x26, LockOutUser);                                        // Alt-L
  BindHotkey(0x31, ToggleSysopNext);                                    // Alt-N
  BindHotkey(0x48, TimeUp);                                             // Up
  BindHotkey(0x50, TimeDown);                                           // Down
  for (uint8_t k = 1; k <= 10; ++k) BindHotkey(0x67 + k, MacroKey(k));  // Alt-F1 to Alt-F10
  SetHotkeysEnabled(true);
}

void QuitToBbs() { Halt(0); }

void PagingOptions() {
  if (KeyboardStateOf().StatusFrozen) return;
  crt::NoSound();
  uint8_t saved = Console().TextAttr;
  Console().TextAttr = StatusColour();
  StatusPrompt("Paging options: Paging Hours/Off/oN. (H/O/N)");
  WriteDirect(0, 24, CharStr(' ', 80));
  Console().TextAttr = saved;
  static constexpr std::string_view kStates = "HON";  // page status 1, 2, 3
  for (;;) {
    char key = UpCaseChar(LocalAnswer());
    if (key == kEsc) break;
    size_t at = kStates.find(key);
    if (at != std::string_view::npos) {
      SetPageStatus(static_cast<uint8_t>(at + 1));
      break;
    }
  }
  RedrawStatusLine();
}

void ChangeSecurity() {
  if (KeyboardStateOf().StatusFrozen) return;
  uint8_t saved = Console().TextAttr;
  Console().TextAttr = StatusColour();
  uint32_t level = Get(ExitInfo(), exitinfo::Security);
  bool firstKey = true;
  WriteDirect(0, 24, CharStr(' ', 80));
  char key = 0;
  do {
    StatusPrompt("Enter new security: " + LongToStr(static_cast<int32_t>(level)) + "_");
    do {
      key = LocalAnswer();
    } while (key != kBackspace && key != kEnter && key != kEsc && !(key >= '0' && key <= '9'));
    // Typing starts a new number; Backspace edits the old one.
    if (firstKey && key != kBackspace && key != kEnter) level = 0;
    if (key == kBackspace) {
      level /= 10;
    } else if (key >= '0' && key <= '9') {
      uint32_t more = level * 10 + static_cast<uint32_t>(key - '0');
      if (more <= 65535) level = more;
    }
    firstKey = false;
  } while (key != kEnter && key != kEsc);
  if (key == kEnter) SetSecurityLevel(static_cast<uint16_t>(level));
  RedrawStatusLine();
  Console().TextAttr = saved;
}

void LineNoise() {
  std::string noise;
  while (noise.size() < 51) {
    // Drawing again above 32 makes control characters frequent, as on a bad line.
    uint8_t v = NoiseValue();
    if (v > 32) v = NoiseValue();
    if (v > 32) v = NoiseValue();
    if (NoiseDiscarded(v)) continue;
    noise.push_back(static_cast<char>(v));
  }
  Write(noise);
}

void HangUp() {
  // On a modem call the line drops and the next tick ends the door on carrier loss.
  if (!CallStateOf().LocalMode) {
    ComSetDtr(false);
    return;
  }
  Halt(0);
}

void LockOutUser() {
  RevokeAccess();
  if (!CallStateOf().LocalMode) ComPurgeOutput();
  SetStopKeys("");
  Write("`a255:`a7:");
  DoorClrScr();
  if (DisplayFile("LockOut", "", false) != 0) WriteLn(LangPrompt(37));
  WriteLog("User disconnected after lockout message.");
  ComWaitSent();
  // Every minute left is charged, so the record the host gets back has none.
  while (uint16_t left = Get(ExitInfo(), exitinfo::TimeLeft)) {
    AdjustTime(static_cast<int16_t>(-static_cast<int32_t>(left < 32767 ? left : 32767)));
  }
  ComSetDtr(false);
  Halt(0);
}

void ToggleSysopNext() {
  SetSysopNext(!Get(ExitInfo(), exitinfo::SysopNext));
  if (!KeyboardStateOf().StatusFrozen) ShowStatusLine(11);
}

void TimeUp() {
  AdjustTime(1);
  if (!KeyboardStateOf().StatusFrozen) ShowStatusLine(1);
}

void TimeDown() {
  // Whatever part of a minute was measured is dropped: the key takes one whole minute.
  MakeMinuteDue();
  if (!KeyboardStateOf().StatusFrozen) ShowStatusLine(1);
  DoorTick();
}

}  // namespace zuro
