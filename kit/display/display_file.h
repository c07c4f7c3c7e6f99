// Shows a screen file to the caller and on the sysop's console, choosing the variant
// for the caller's terminal, pausing every screenful on request and stopping on the
// caller's stop keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuro {

struct DisplayState {
  bool DisplayActive = false;           // a display is in progress; one started now is nested
  bool DisplayMoreNow = false;          // the pause setting of the display in progress
  std::string CodeFileStopKeys = "sS";  // for files display codes start outside a display
  bool CodeFileMore = true;
  // The files being shown, outermost first, as device and inode: a file that names
  // itself, or names a file that names it back, must not be opened again inside itself.
  std::vector<std::pair<uint64_t, uint64_t>> ShowingFiles;
};

// The state of this module, owned here; a fresh kit resets it.
const DisplayState& DisplayStateOf();

// The door's settings for files that display codes show outside a display: the keys that
// stop them, and whether they pause every screenful.
void SetCodeFileStopKeys(std::string_view keys);
void SetCodeFileMore(bool more);

inline constexpr uint8_t kDisplayShown = 0;
inline constexpr uint8_t kDisplayNotFound = 1;
inline constexpr uint8_t kDisplayStoppedAtMore = 2;

// The more prompt when the language has none fit to use: answer keys, a blank, the text.
inline constexpr std::string_view kBuiltInMorePrompt = "YN= Continue? [Yes/no/=]";

// 0 shown to the end, 1 nothing could be opened, 2 stopped at the more prompt, else the
// key that stopped the display.
uint8_t DisplayFile(std::string_view name, std::string_view stopKeys, bool pause);

}  // namespace zuro
