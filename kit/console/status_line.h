// The sysop's two-row status line at the bottom of the local screen: ten pages drawn
// straight into screen memory, never sent to the caller. Below page 10 the text window
// is the top 23 rows so ordinary output never scrolls into the status rows.
#pragma once

#include <cstdint>
#include <string>

namespace zuro {

inline constexpr uint8_t kStatusNone = 10;

// The current page: the session record's StatusLine field.
uint8_t StatusPage();
uint8_t StatusColour();
uint8_t ChatFlagColour();

void ShowStatusLine(uint8_t page);
uint8_t ComputeAge();

}  // namespace zuro
