// Screen files shown to the caller, the variant chosen by the caller's terminal.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuro::kit {

inline constexpr uint8_t kDisplayShown = 0;          // shown to its end
inline constexpr uint8_t kDisplayNotFound = 1;       // nothing could be opened
inline constexpr uint8_t kDisplayStoppedAtMore = 2;  // stopped at the more prompt

// A name without "\", "/" or "." is a screen name: NAME.AVT for an AVATAR caller, .ANS
// for ANSI, .ASC for plain text (and the host's .RDU and .RIP forms), looked for in the
// caller's language text directory, the door's directory, the current directory and the
// host's text directory. Any other name is the file itself. With pause, the more prompt
// comes every screenful; any key of stopKeys ("sS") stops the display. The result is
// one of the three above, or the key that stopped it.
uint8_t DisplayFile(std::string_view name, std::string_view stopKeys, bool pause);

}  // namespace zuro::kit
