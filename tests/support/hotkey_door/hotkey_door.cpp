// hotkey_door: a door of the kit that leaves the sysop's hotkeys on, as many doors do
// (the mail doors switch them off for their show), so that the end-to-end tests can type
// the sysop's keys from either side of a call and see what they reach. It writes
// "hotkey door ready", polls both sides for HOTKEY_DOOR_SECONDS (3 unless set), then
// writes "hotkey door done, N minutes left" and ends with exit code 0.
#include <cstdlib>
#include <string>

#include "door/door_main.h"
#include "kit/console/door_delay.h"
#include "kit/life_cycle.h"
#include "kit/session/exit_info.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace {

void HotkeyDoorMain() {
  zuro::DoorStart();
  zuro::WriteLn("hotkey door ready");
  const char* seconds = std::getenv("HOTKEY_DOOR_SECONDS");
  int wait = seconds ? std::atoi(seconds) : 3;
  zuro::DoorDelay(static_cast<uint16_t>(wait > 0 && wait < 60 ? wait * 1000 : 3000));
  zuro::WriteLn("hotkey door done, " +
                std::to_string(zuro::Get(zuro::ExitInfo(), zuro::exitinfo::TimeLeft)) +
                " minutes left");
  zuro::Halt(0);
}

}  // namespace

int main() { return zuro::RunMailProgram(HotkeyDoorMain); }
