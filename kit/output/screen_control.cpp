#include "kit/output/screen_control.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
bool GateOpen() { return {}; }
void SendColour() {}
void DoorTextColor(uint8_t) {}
void DoorTextBackground(uint8_t) {}
void DoorLowVideo() {}
void DoorHighVideo() {}
void DoorGotoXY(uint8_t, uint8_t) {}
void DoorClrScr() {}
void DoorClrEol() {}
void DoorRepeatChar(char, uint8_t) {}
void ShowNodeMessage() {}
uint8_t CursorColumn() { return {}; }
uint8_t CursorRow() { return {}; }

}  // namespace zuro
