// The message from another node: the screen operations run it after a clear screen, and it
// lies here, above them, because it is shown through the display codes (as a caller's
// text, which may run nothing) and waits for the caller's keys.
#include "kit/display/node_message.h"

#include <string>

#include "kit/console/keyboard_poll.h"
#include "kit/display/control_codes.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/host_config.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

void ShowNodeMessage() {
  if (!MultiLine()) return;
  // A clear screen inside the message itself (its "`S:") shows no message: the one being
  // shown is already taken, and another that arrives meanwhile waits for the clear
  // screen after this one.
  if (ControlCodeStateOf().TextFromCallers) return;
  std::string path = SemaphoreDir() + "NODE" + std::to_string(CallStateOf().NodeNumber) + ".RA";
  {
    DosFile file;
    if (DosOpen(path, DosAccess::Read, DosShare::DenyNone, file) != doserr::kOk) return;
    // The message is taken before a character of it is shown: the open file stays
    // readable, and whatever ends the call during the show (a hang-up, the time limit, a
    // fault), the message cannot be shown again at the next call. One that cannot be
    // deleted would be shown at every clear screen, so it is not shown at all.
    if (uint16_t error = DosErase(path); error != doserr::kOk) RunError(error);
    // Another node's caller wrote this: it is shown with its colours, but nothing in it
    // may hang up, run a program here, open a file or wait beyond its own Ctrl-A.
    CallersTextScope callersText;
    std::string line;
    while (file.ReadLine(line, 255)) {
      for (char c : line) {
        if (c == '\x01') {
          WaitKeyIn("\r");
        } else {
          Write(c);
        }
      }
      WriteLn();
    }
    if (uint16_t error = file.LastError(); error != doserr::kOk) RunError(error);
  }
  DoorClrScr();
}

}  // namespace zuro
