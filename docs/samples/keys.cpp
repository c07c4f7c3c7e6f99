#include <zuro/kit.h>

using namespace zuro::kit;

void Door() {
  DoorStart();
  // A hotkey menu: WaitKeyIn polls while it waits.
  Write("[P]lay, [S]cores or [Q]uit? ");
  const char choice = WaitKeyIn("pPsSqQ");
  WriteLn(choice);

  // A door with work of its own between keys: it never blocks and never spins.
  Write("Press a key to stop the count: ");
  int count = 0;
  while (!DoorPoll()) {
    Write(++count, ' ');
    for (int i = 0; i < 18; ++i) ReleaseTimeSlice();  // about a second: 18 ticks
  }
  char key = DoorReadKey();
  if (key == '\0') key = DoorReadKey();  // an extended key: its scan code follows
  WriteLn();

  // A line of at most 20 characters, echoed on both screens.
  Write("Your name for the high scores: ");
  const std::string name = ReadLine(20);
  Write("Thanks, ");
  WriteCallersText(name);
  WriteLn();
  Halt(0);
}

int main() { return RunDoor(Door); }
