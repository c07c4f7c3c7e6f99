// Colour, cursor and clearing on the sysop's console and the caller's terminal at once,
// with the shortest command of the caller's emulation (AVATAR, ANSI, or line ends,
// blanks and backspaces for plain text), sending nothing when nothing changes.
#pragma once

#include <cstdint>

#include "kit/output/terminal_state.h"

namespace zuro {

// What a clear screen does once the screen is clear, while the caller sees the output:
// the display files install the showing of a message another node left for this one
// (it runs display codes and waits for keys, which lie above the screen operations).
using ClearScreenHookFn = void (*)();

struct ScreenControlState {
  bool ForceClear = true;  // clear even when the caller's clear-screen flag is off
  ClearScreenHookFn ClearScreenHook = nullptr;
};

// The state of this module, owned here; a fresh kit resets it.
const ScreenControlState& ScreenControlStateOf();

// Whether a screen operation reaches the caller: session started and remote output on.
bool GateOpen();

void SendColour();
void DoorTextColor(uint8_t colour);
void DoorTextBackground(uint8_t colour);
void DoorLowVideo();
void DoorHighVideo();
void DoorGotoXY(uint8_t column, uint8_t row);
void DoorClrScr();
void DoorClrEol();
void DoorRepeatChar(char ch, uint8_t count);
void SetClearScreenHook(ClearScreenHookFn hook);
// The door's setting: clear the caller's screen even when the caller's record asks not to.
void SetForceClear(bool force);
uint8_t CursorColumn();
uint8_t CursorRow();

}  // namespace zuro
