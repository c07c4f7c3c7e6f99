// What the caller's terminal and the sysop's screen stand at, which every stage of the
// output must agree on: the colour the caller's terminal was last told, whether AVATAR
// insert mode is on, and the rows the status line leaves for text. The local emulation
// and the screen operations both change it, so it lies below them both.
#pragma once

#include <cstdint>

namespace zuro {

struct TerminalState {
  uint8_t LastSentAttr = 7;  // what the caller's terminal was last told
  // AVATAR insert mode, on both screens: a character pushes the rest of its line one cell
  // to the right. Any AVATAR command but the pattern repeat ends it on the caller's
  // terminal, so the local screen ends it too.
  bool AvatarInsert = false;
};

// The state of this module, owned here; a fresh kit resets it.
const TerminalState& TerminalStateOf();

// The caller's terminal has just been told this colour (or has taken it from a command
// the output carried to it).
void NoteColourSent(uint8_t attr);
void SetAvatarInsert(bool on);

// Whether the sysop's status line holds rows 24 and 25 (a page 1 to 9 is shown), and so
// the last row ordinary output may use: 23 with the status line, 25 without.
bool StatusLineShown();
uint8_t LastTextRow();

}  // namespace zuro
