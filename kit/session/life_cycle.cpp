#include "kit/session/life_cycle.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void DoorInit() {}
void DoorStart() {}
void DoorExitHandler(const ExitState&) {}
int RunDoor(void (*)()) { return {}; }

}  // namespace zuro
