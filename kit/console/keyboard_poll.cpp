#include "kit/console/keyboard_poll.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
bool DoorPoll() { return {}; }
char DoorReadKey() { return {}; }
void FlushInput() {}
char WaitKeyIn(std::string_view) { return {}; }
void SetStopKeys(std::string_view) {}
bool StopKeyHit() { return {}; }
char WaitStopKey() { return {}; }
bool CheckPauseKey(char) { return {}; }
bool DefaultIdleHook(uint16_t) { return {}; }

}  // namespace zuro
