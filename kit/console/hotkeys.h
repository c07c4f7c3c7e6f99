// The sysop's hotkeys as DoorInit binds them into HotkeyTable.
#pragma once

#include <cstdint>

namespace zuro {

// Empties every slot, binds the kit's keys (Alt-Q, Alt-O, Alt-S, Alt-G, Alt-H, Alt-J,
// Alt-L, Alt-N, the Up and Down arrows, Alt-F1 to Alt-F10) and switches hotkeys on.
void BindDefaultHotkeys();

void QuitToBbs();
void PagingOptions();
void ChangeSecurity();
void LineNoise();
void HangUp();
void LockOutUser();
void ToggleSysopNext();
void TimeUp();
void TimeDown();

}  // namespace zuro
