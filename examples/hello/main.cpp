// hello: the smallest useful door. It greets the caller by name, says how much time is
// left, and waits for a key before it goes back to the BBS.
#include <zuro/kit.h>

using namespace zuro::kit;

namespace {

void Hello() {
  DoorStart();
  SetDoorTitle("hello");
  SetUserDoes("Saying hello");
  DoorTextColor(kLightCyan);
  Write("Hello, ");
  WriteCallersText(CallerName());  // the name is the caller's own text
  WriteLn("!");
  DoorTextColor(kLightGray);
  WriteLn("You have ", TimeLeft(), " minutes left.");
  Write("Press any key to go back to the BBS.");
  if (DoorReadKey() == '\0') DoorReadKey();  // an extended key: its scan code too
  WriteLn();
  Halt(0);
}

}  // namespace

int main() { return RunDoor(Hello); }
