#include "kit/output/terminal_state.h"

#include "kit/session/exit_info.h"

namespace zuro {

namespace {
TerminalState ownTerminalState;
}  // namespace

TerminalState& TerminalStateOf() { return ownTerminalState; }

void NoteColourSent(uint8_t attr) { ownTerminalState.LastSentAttr = attr; }

void SetAvatarInsert(bool on) { ownTerminalState.AvatarInsert = on; }

bool StatusLineShown() {
  uint8_t page = Get(ExitInfo(), exitinfo::StatusLine);
  return page >= 1 && page <= 9;
}

uint8_t LastTextRow() { return StatusLineShown() ? 23 : 25; }

}  // namespace zuro
