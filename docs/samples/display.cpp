#include <zuro/kit.h>

using namespace zuro::kit;

void Door() {
  DoorStart();
  // GAMEMENU.AVT, .ANS or .ASC by the caller's terminal, from beside the door (or the
  // caller's language, or the host's text directory); S stops it, the more prompt pauses.
  const uint8_t result = DisplayFile("GAMEMENU", "sS", true);
  if (result == kDisplayNotFound) WriteLn("[The menu screen is missing]");
  if (result == 's' || result == 'S') WriteLn("Stopped.");
  Halt(0);
}

int main() { return RunDoor(Door); }
