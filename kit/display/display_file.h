// Shows a screen file to the caller and on the sysop's console, choosing the variant
// for the caller's terminal, pausing every screenful on request and stopping on the
// caller's stop keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

struct DisplayState {
  bool DisplayActive = false;
  bool DisplayMoreNow = false;
  std::string CodeFileStopKeys = "sS";
  bool CodeFileMore = true;
};

// 0 shown to the end, 1 nothing could be opened, 2 stopped at the more prompt, else the
// key that stopped the display.
uint8_t DisplayFile(std::string_view name, std::string_view stopKeys, bool pause);

}  // namespace zuro
