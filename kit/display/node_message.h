// A message another node's caller left for this one (NODEn.RA in the host's semaphore
// directory on a multi-line host), shown at the next clear screen and then deleted.
#pragma once

namespace zuro {

// Takes the waiting message, if any (deletes it before it is shown, so that nothing that
// happens during the show leaves it for the next call), shows it with its colours but
// without running anything it names, waits for Enter where it holds a Ctrl-A, and clears
// the screen again. A clear screen inside the message shows no message.
// The screen operations run it after every clear screen the caller sees (ConnectModules
// puts it there).
void ShowNodeMessage();

}  // namespace zuro
