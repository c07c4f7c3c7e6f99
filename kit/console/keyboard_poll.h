// Input from both sides: the sysop's keyboard and the caller's line. DoorPoll runs the
// tick, moves keys into two type-ahead buffers (translating the caller's cursor
// sequences and control keys into PC extended keys), runs the sysop's hotkeys and status
// page keys, and watches for inactivity. DoorReadKey hands keys out, local ones first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

inline constexpr size_t kHotkeySlots = 151;
inline constexpr size_t kTypeAheadLimit = 250;
inline constexpr size_t kKeyBufferSize = 255;

using HotkeyFn = void (*)();
using IdleHookFn = bool (*)(uint16_t idleMinutes);

struct KeyboardState {
  std::string LocalKeys;
  std::string RemoteKeys;
  bool LastKeyLocal = false;
  bool RemoteExtendedPending = false;
  std::string PauseKeys;
  std::string StopKeys;  // first character 0: a stop has been requested
  std::array<HotkeyFn, kHotkeySlots> HotkeyTable{};
  bool HotkeysEnabled = false;
  bool StatusFrozen = false;
  uint16_t IdleTicksSeen = 0;
  IdleHookFn IdleHook = nullptr;
};

// The state of this module, owned here; a fresh kit resets it.
const KeyboardState& KeyboardStateOf();

// The door's settings: the status line's keys and redraws held, the sysop's hotkeys on,
// the keys that pause output and those that stop it.
void SetStatusFrozen(bool frozen);
void SetHotkeysEnabled(bool enabled);
void SetPauseKeys(std::string_view keys);
// The hooks a door may put in place of the kit's: a handler for a hotkey by its scan
// code (none: the key does nothing), and the inactivity warning.
void BindHotkey(uint8_t scanCode, HotkeyFn handler);
void ClearHotkeys();
void SetIdleHook(IdleHookFn hook);
// The caller and the sysop are not idle from now on.
void RestartIdleTimer();

bool DoorPoll();
// Ticks from the last poll until a poll has work of its own (the tick's, or the
// inactivity watch's); the door may sleep until then unless a key or the line wakes it.
uint32_t TicksUntilPollDue();
// Gives the processor away while the door has nothing to do: it sleeps until a key, the
// line, or the next poll that has work of its own, but no longer than `ticks` ticks.
void SleepUntilPollDue(uint32_t ticks);
char DoorReadKey();
void FlushInput();
char WaitKeyIn(std::string_view keys);
void SetStopKeys(std::string_view keys);
// Whether stop keys are set: output is watched for them only then.
bool StopKeysSet();
bool StopKeyHit();
// Asked before each character of output while stop keys are set: true from the moment a
// stop key is typed until the stop is taken (WaitStopKey, or new stop keys), so the rest
// of the text is dropped. The character during which the key is seen still goes out, and
// the key waits for whoever reads it.
bool OutputStopped();
char WaitStopKey();
bool CheckPauseKey(char ch);
bool DefaultIdleHook(uint16_t idleMinutes);

}  // namespace zuro
