// The wall: a plain-text file beside the door, one one-liner a line, the author, a tab
// and the text. A sysop may edit it with any editor; every node's copy of the door reads
// and appends to the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OneLiner {
  std::string author;  // empty for a line without a tab (one the sysop wrote)
  std::string text;
};

inline constexpr const char* kWallFile = "ONELINER.TXT";

// The last `count` one-liners of the wall, oldest first. Only the wall's last 64 KiB are
// read, so a wall that has grown huge costs no more than a small one; lines longer than
// 255 bytes are cut, blank lines skipped. A wall that is missing or unreadable has none.
std::vector<OneLiner> LastOneLiners(const std::string& path, size_t count);

// Appends one one-liner. The wall is held with deny-all sharing for the one write, so a
// caller adding a line on another node waits for this one and never tears or loses it.
// Tabs and control characters in the author become blanks (they would break the line's
// form). 0, or the DOS error that kept the line out.
uint16_t AddOneLiner(const std::string& path, const OneLiner& line);
