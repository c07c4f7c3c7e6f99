// Keys and lines from both sides: the sysop's keyboard and the caller's line. Nothing
// here blocks the kit: every wait keeps polling (the caller's time, the carrier, the
// sysop's hotkeys, inactivity) and sleeps between polls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro::kit {

// One poll of the kit: the tick, keys from both sides, hotkeys, inactivity. True when a
// key is waiting, so a door with work of its own can look without waiting.
bool DoorPoll();
// The next key, waiting (and polling) for one. An extended key (arrows, function keys)
// comes as 0 and then its scan code; the caller's cursor sequences come the same way.
char DoorReadKey();
// Whether the last key came from the sysop's keyboard.
bool LastKeyLocal();
// Waits for one of these keys and returns it (an extended key counts as its 0).
char WaitKeyIn(std::string_view keys);
// Drops every key typed so far.
void FlushInput();
// A line typed by the caller or the sysop, echoed on both screens, with backspace;
// Enter ends it. At most maxLength characters (up to 126): further keys are ignored.
// Control keys are not taken; the line comes back without its line end.
std::string ReadLine(uint8_t maxLength);

}  // namespace zuro::kit
