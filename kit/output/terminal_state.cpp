/*
 * Remembers the colour and insert mode last noted for the terminals, and derives the rows free for
 * text from the session record.
 */
#include "kit/output/terminal_state.h"

#include "kit/session/exit_info.h"
#include "kit/util/module_state.h"
#include "platform/every_step.h"

namespace zuro {

namespace {
ModuleState<TerminalState> ownTerminalState;

TerminalState& OwnTerminal() { return *ownTerminalState; }
}  // namespace

ZURO_EVERY_STEP const TerminalState& TerminalStateOf() { return ownTerminalState.View(); }

// Sends nothing itself; SendColour later skips a colour equal to this one.
void NoteColourSent(uint8_t attr) { OwnTerminal().LastSentAttr = attr; }

void SetAvatarInsert(bool on) { OwnTerminal().AvatarInsert = on; }

ZURO_EVERY_STEP bool StatusLineShown() {
  // Read afresh on each call, so SetStatusPage takes effect at once.
  uint8_t page = Get(ExitInfo(), exitinfo::StatusLine);
  return page >= 1 && page <= 9;
}

uint8_t LastTextRow() { return StatusLineShown() ? 23 : 25; }

}  // namespace zuro
