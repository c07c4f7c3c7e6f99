#include <zuro/kit.h>

using namespace zuro::kit;

void Door() {
  DoorStart();
  // The door's own text: colours by call or by backquote code, both for any terminal.
  DoorTextColor(kYellow);
  WriteLn("Yellow by call,`A11: light cyan by code.");
  DoorGotoXY(10, 5);
  DoorTextColor(kLightRed | kBlink);
  Write("Blinking at column 10 of row 5");
  DoorTextColor(kLightGray);
  WriteLn();
  // Ctrl-F codes put in the caller's data: Ctrl-F A is the caller's name.
  WriteLn("Welcome, \x06" "A.");
  WriteLn("You have ", TimeLeft(), " minutes.");

  // What a caller typed is never read for codes: "`A12:" stays five characters.
  const std::string typed = ReadLine(40);
  Write("You wrote: ");
  WriteCallersText(typed);
  WriteLn();
  Halt(0);
}

int main() { return RunDoor(Door); }
