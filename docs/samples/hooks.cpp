#include <zuro/kit.h>

using namespace zuro::kit;

namespace {

// The sysop's Alt-B: give the caller ten minutes. Hooks run inside the kit's poll: short.
void Bonus() {
  AdjustTime(10);
  WriteLn("\r\nThe sysop gave you ten minutes.");
}

// Each minute: the kit's own warnings first, then the door's.
void EachMinute(uint16_t minutesLeft) {
  DefaultMinuteHook(minutesLeft);
  if (minutesLeft == 2) WriteLn("\r\nTwo minutes left: save your game!");
}

// A quiet caller: the kit's rule, but no warning while the game is paused.
bool paused = false;
bool WhenIdle(uint16_t idleMinutes) { return paused ? false : DefaultIdleHook(idleMinutes); }

}  // namespace

void Door() {
  DoorStart();
  SetHotkey(kAltB, Bonus);
  SetHotkey(kAltJ, nullptr);  // no DOS shell from this door
  SetMinuteHook(EachMinute);
  SetIdleHook(WhenIdle);
  WriteLn("Play on; the sysop's Alt-B gives time.");
  WaitKeyIn("qQ");
  Halt(0);
}

int main() { return RunDoor(Door); }
