/*
 * Puts the kit into the state of a running call by writing the caller's record first, then marking
 * the session and terminal, opening the port for a remote call, and last binding the door device.
 */
#include "tests/support/session_state.h"

#include "kit/door_device.h"
#include "kit/kit.h"
#include "kit/link/com.h"
#include "kit/session/exit_info.h"
#include "platform/console.h"
#include "tests/support/writable_state.h"

namespace zuro::test {

void StartSessionState(bool ansi, bool avatar, bool local) {
  ExitInfoRecord& rec = Writable(ExitInfo());
  Set(rec, exitinfo::Baud, static_cast<uint16_t>(local ? 0 : 2400));
  Set(rec, exitinfo::UserName, "John Smith");
  Set(rec, exitinfo::TimeLeft, static_cast<uint16_t>(60));
  Set(rec, exitinfo::StatusLine, static_cast<uint8_t>(10));
  uint8_t attr = 2;  // clear screen allowed
  uint8_t attr2 = 0;
  // AVATAR brings ANSI with it: avatar alone gives attr 2 | 8 = 10 and attr2 2, ansi alone gives
  // 10 and 0.
  if (ansi || avatar) attr |= 8;
  if (avatar) attr2 |= 2;
  Set(rec, exitinfo::Attribute, attr);
  Set(rec, exitinfo::Attribute2, attr2);
  Writable(ExitInfoStateOf()).ExitInfoRead = true;
  MarkSessionStarted();
  SetLocalMode(local);
  SetCallerTerminal(ansi || avatar, avatar);
  NoteColourSent(7);
  Console().TextAttr = 7;
  if (!local) {
    SetComPortNumber(2);
    ComSetPort(1);
    ComInit();
  }
  InstallDoorDevice();
  SetIdleTimerOn(true);
}

}  // namespace zuro::test
