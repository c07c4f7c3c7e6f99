// The eight colours as a PC text attribute numbers them (blue 1, red 4) and as an ANSI
// terminal does (red 1, blue 4). The kit's ANSI colour commands, its local reading of
// the caller's ANSI sequences and the sysop's terminal view all translate through this
// one table; it lives with the platform because the terminal view is drawn here and the
// platform builds on nothing above it.
#pragma once

#include <cstdint>

namespace zuro {

// Swapping bits 0 and 2 is its own inverse, so one table serves both directions.
inline constexpr uint8_t kAnsiPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// An ANSI colour number 0-7 to a PC colour, or a PC colour 0-7 to an ANSI one.
constexpr uint8_t AnsiPcColour(uint8_t colour) { return kAnsiPcColour[colour & 7]; }

}  // namespace zuro
