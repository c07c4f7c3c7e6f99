// The kit's hooks, which a door may replace at any time: the sysop's hotkeys by scan
// code, what happens each minute, what happens when the caller is idle, and how a command
// marked *M runs. A hook runs from inside the kit's poll, so it must be short and may
// write, but must not wait for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuro::kit {

using HotkeyFn = void (*)();
// Called after each minute charged, with the minutes left.
using MinuteHookFn = void (*)(uint16_t minutesLeft);
// Called once a minute while neither side types, with the idle minutes; true ends the
// door (the default warns the caller at 3 minutes and ends the call at 4).
using IdleHookFn = bool (*)(uint16_t idleMinutes);
// Runs a command marked *M in place of the kit: the program and its parameter text.
using ExecHookFn = void (*)(const std::string& path, const std::string& parameters);

inline constexpr size_t kHotkeySlots = 151;
// Scan codes of the keys the kit binds (a sysop's extended key is 0 and its scan code):
// Alt-Q quit, Alt-O paging, Alt-S security, Alt-G line noise, Alt-H hang up, Alt-J shell,
// Alt-L lock out, Alt-N sysop next, Up and Down time, Alt-F1 to Alt-F10 macros.
inline constexpr uint8_t kAltQ = 0x10, kAltO = 0x18, kAltS = 0x1F, kAltG = 0x22, kAltH = 0x23,
                         kAltJ = 0x24, kAltL = 0x26, kAltN = 0x31, kUp = 0x48, kDown = 0x50,
                         kAltF1 = 0x68;
// Keys the kit leaves free for a door: Alt-C and Alt-E (the sysop's help page names them
// for chat and edit), Alt-B, F8 and F9. F1 to F7 and F10 switch the sysop's status pages
// and never reach a handler.
inline constexpr uint8_t kAltB = 0x30, kAltC = 0x2E, kAltE = 0x12, kF8 = 0x42, kF9 = 0x43;

// The handler of the sysop's key with this scan code; nullptr unbinds it. A scan code
// beyond the table's 151 slots is ignored.
void SetHotkey(uint8_t scanCode, HotkeyFn handler);
HotkeyFn Hotkey(uint8_t scanCode);

void SetMinuteHook(MinuteHookFn hook);
MinuteHookFn MinuteHook();
void DefaultMinuteHook(uint16_t minutesLeft);

void SetIdleHook(IdleHookFn hook);
IdleHookFn IdleHook();
bool DefaultIdleHook(uint16_t idleMinutes);

void SetExecHook(ExecHookFn hook);
ExecHookFn ExecHook();

// Runs another program in the middle of the call (the session record written first and
// read back after, the line handed over and taken back). Star codes in the command put in
// the caller's data (*N node, *P port, *T minutes left ...); the command never goes
// through a shell and a caller's name never adds arguments.
void RunProgram(const std::string& command);

}  // namespace zuro::kit
