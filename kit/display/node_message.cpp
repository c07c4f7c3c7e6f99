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
  std::string path = SemaphoreDir() + "NODE" + std::to_string(CallStateOf().NodeNumber) + ".RA";
  {
    DosFile file;
    if (DosOpen(path, DosAccess::Read, DosShare::DenyNone, file) != doserr::kOk) return;
    // Another node's caller wrote this: it is shown with its colours, but nothing in it
    // may run a program here or open a file.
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
    // A read that fails is no end of the message: it must not be deleted unseen.
    if (uint16_t error = file.LastError(); error != doserr::kOk) RunError(error);
  }
  // A message that cannot be deleted would be shown again at every clear screen.
  uint16_t error = DosErase(path);
  if (error != doserr::kOk) RunError(error);
  DoorClrScr();
}

}  // namespace zuro
