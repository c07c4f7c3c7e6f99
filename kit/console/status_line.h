// The sysop's two-row status line at the bottom of the local screen: ten pages drawn
// straight into screen memory, never sent to the caller. Below page 10 the text window
// is the top 23 rows so ordinary output never scrolls into the status rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

inline constexpr uint8_t kStatusNone = 10;

// The current page: the session record's StatusLine field.
uint8_t StatusPage();
uint8_t StatusColour();
uint8_t ChatFlagColour();

// 1-10 draws that page unless it is already shown, 11-20 draws page p - 10 even if it
// is; anything else does nothing.
void ShowStatusLine(uint8_t page);
// Forced redraw of the current page. A page number the host left out of range draws
// nothing (it must not wrap round into a valid page).
void RedrawStatusLine();
uint8_t ComputeAge();

// The kit's own texts of pages 6 and 7.
inline constexpr std::string_view kPage6Line1 = "ZURO v3.00 door kit";
inline constexpr std::string_view kPage6Line2 =
    "Sysop keys: F9 lists them, F10 switches the status line off";
inline constexpr std::string_view kPage7NoEmsi = "No EMSI session";
inline constexpr std::string_view kPage7Software = "EMSI mailer: ";
inline constexpr std::string_view kPage7Version = "Version: ";

}  // namespace zuro
