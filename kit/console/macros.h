// The sysop's function-key macros: Alt-F1 to Alt-F10 run the ten macro texts of CONFIG.RA.
// A macro text, blanks trimmed at both ends, is
//   empty or "?..."   nothing;
//   "#NAME"           the display file NAME shown to the caller (stop keys s and S, pauses);
//   anything else     a command run like the sysop's shell runs one, star codes and all.
#pragma once

#include <cstdint>

#include "kit/console/keyboard_poll.h"

namespace zuro {

// Runs macro k (1 to 10); any other number does nothing.
void SendMacro(uint8_t k);

// The hotkey handler that runs macro k (1 to 10), for HotkeyTable; nullptr for any other k.
HotkeyFn MacroKey(uint8_t k);

}  // namespace zuro
