/*
 * Greets the caller once DoorStart has opened the session, then ends.
 */
#include <zuro/kit.h>

using namespace zuro::kit;

void Door() {
  DoorStart();
  WriteLn("Hello from the smallest door.");
  Halt(0);
}

int main() { return RunDoor(Door); }
