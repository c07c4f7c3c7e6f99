// hotkey_door: a door of the kit that leaves the sysop's hotkeys on, as many doors do
// (the mail doors switch them off for their show), so that the end-to-end tests can type
// the sysop's keys from either side of a call and see what they reach. It writes
// "hotkey door ready", takes keys from both sides until a "q", then writes "hotkey door
// done, N minutes left" and ends with exit code 0. Keys are taken in the order they came,
// so a hotkey typed before the "q" has run by then.
#include <string>

#include "door/door_main.h"
#include "kit/console/keyboard_poll.h"
#include "kit/life_cycle.h"
#include "kit/session/exit_info.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace {

void HotkeyDoorMain() {
  zuro::DoorStart();
  zuro::WriteLn("hotkey door ready");
  zuro::WaitKeyIn("q");
  zuro::WriteLn("hotkey door done, " +
                std::to_string(zuro::Get(zuro::ExitInfo(), zuro::exitinfo::TimeLeft)) +
                " minutes left");
  zuro::Halt(0);
}

}  // namespace

int main() { return zuro::RunMailProgram(HotkeyDoorMain); }
