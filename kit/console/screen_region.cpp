#include "kit/console/screen_region.h"

#include <algorithm>
#include <cstring>

#include "kit/console/status_line.h"
#include "kit/output/screen_control.h"
#include "kit/session/exit_info.h"
#include "platform/console.h"

namespace zuro {

namespace {

enum HeaderField : size_t { kLeft, kTop, kCursorColumn, kCursorRow, kWidth, kHeight, kAttr, kPage };

uint8_t* Cell(int column, int row) {  // from 1
  return ScreenMemory() + (row - 1) * kScreenColumns * 2 + (column - 1) * 2;
}

}  // namespace

std::unique_ptr<SavedScreenRegion> SaveScreenRegion(uint8_t left, uint8_t top, uint8_t width,
                                                    uint8_t height) {
  // Never copy from outside the screen, whatever a caller passes.
  left = std::clamp<uint8_t>(left, 1, kScreenColumns);
  top = std::clamp<uint8_t>(top, 1, kScreenRows);
  width = std::min<uint8_t>(width, static_cast<uint8_t>(kScreenColumns - left + 1));
  height = std::min<uint8_t>(height, static_cast<uint8_t>(kScreenRows - top + 1));
  auto region = std::make_unique<SavedScreenRegion>();
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  region->bytes.resize(kScreenRegionHeader + rowBytes * height);
  uint8_t* b = region->bytes.data();
  b[kLeft] = left;
  b[kTop] = top;
  b[kCursorColumn] = crt::WhereX();
  b[kCursorRow] = crt::WhereY();
  b[kWidth] = width;
  b[kHeight] = height;
  b[kAttr] = TerminalStateOf().LastSentAttr;
  b[kPage] = Get(ExitInfo(), exitinfo::StatusLine);
  for (int i = 0; i < height; ++i)
    std::memcpy(b + kScreenRegionHeader + i * rowBytes, Cell(left, top + i), rowBytes);
  return region;
}

void RestoreScreenRegion(std::unique_ptr<SavedScreenRegion> region) {
  if (!region || region->bytes.size() < kScreenRegionHeader) return;
  const uint8_t* b = region->bytes.data();
  crt::GotoXY(b[kCursorColumn], b[kCursorRow]);
  Console().TextAttr = b[kAttr];
  NoteColourSent(b[kAttr]);
  // A block handed back is one of ours, but its size is checked all the same.
  uint8_t left = std::clamp<uint8_t>(b[kLeft], 1, kScreenColumns);
  uint8_t top = std::clamp<uint8_t>(b[kTop], 1, kScreenRows);
  uint8_t width = std::min<uint8_t>(b[kWidth], static_cast<uint8_t>(kScreenColumns - left + 1));
  uint8_t height = std::min<uint8_t>(b[kHeight], static_cast<uint8_t>(kScreenRows - top + 1));
  const size_t stride = static_cast<size_t>(b[kWidth]) * 2;
  for (int i = 0; i < height; ++i) {
    size_t from = kScreenRegionHeader + i * stride;
    if (from + width * 2u > region->bytes.size()) break;
    std::memcpy(Cell(left, top + i), b + from, static_cast<size_t>(width) * 2);
  }
  // The whole screen: its status line comes back as it was, drawn even if the page is
  // the current one.
  if (b[kWidth] + b[kHeight] == kScreenColumns + kScreenRows)
    ShowStatusLine(static_cast<uint8_t>(b[kPage] + 10));
}

}  // namespace zuro
