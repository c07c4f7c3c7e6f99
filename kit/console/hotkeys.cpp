/*
 * Every function here returns at once with an empty body, so calling one leaves all state
 * unchanged.
 */
#include "kit/console/hotkeys.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void BindDefaultHotkeys() {}
void QuitToBbs() {}
void PagingOptions() {}
void ChangeSecurity() {}
void LineNoise() {}
void HangUp() {}
void LockOutUser() {}
void ToggleSysopNext() {}
void TimeUp() {}
void TimeDown() {}

}  // namespace zuro
