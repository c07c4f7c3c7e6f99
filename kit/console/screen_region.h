// Copies of the local screen taken straight from screen memory, so whatever was on it
// comes back exactly after the sysop's shell or a command run from a display file has
// used the screen. Only the local console: nothing is sent to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zuro {

// One saved region: an 8-byte header (left, top, cursor column, cursor row, width,
// height, LastSentAttr, status page) and then the region's rows, top to bottom, as
// character and attribute pairs the way screen memory holds them.
struct SavedScreenRegion {
  std::vector<uint8_t> bytes;
};

inline constexpr size_t kScreenRegionHeader = 8;

// The region of width x height cells whose top left cell is column left, row top (from
// 1). A region reaching past column 80 or row 25 is cut to the screen, and the header
// records the cut size.
std::unique_ptr<SavedScreenRegion> SaveScreenRegion(uint8_t left, uint8_t top, uint8_t width,
                                                    uint8_t height);
// Writes the region back with the cursor, the attribute and, for the whole screen, the
// status line as they were, and frees it. An empty pointer does nothing.
void RestoreScreenRegion(std::unique_ptr<SavedScreenRegion> region);

}  // namespace zuro
