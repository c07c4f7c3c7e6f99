// A message another node's caller left for this one (NODEn.RA in the host's semaphore
// directory on a multi-line host), shown at the next clear screen and then deleted.
#pragma once

namespace zuro {

// Shows the waiting message, if any, with its colours but without running anything it
// names, waits for Enter where it holds a Ctrl-A, deletes it and clears the screen again.
// The screen operations run it after every clear screen the caller sees (ConnectModules
// puts it there).
void ShowNodeMessage();

}  // namespace zuro
