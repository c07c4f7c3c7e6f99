// The kit's clock: measures BIOS ticks between polls, ends the session on carrier loss,
// charges every full minute (1092 ticks) to the caller, and keeps the time fields of the
// status line current between full redraws. It is also where a stop signal from the host
// (hang-up, terminate, interrupt, quit) becomes a normal end, so the record still goes back.
#pragma once

#include <cstdint>

namespace zuro {

inline constexpr uint16_t kTicksPerMinute = 1092;

using MinuteHookFn = void (*)(uint16_t minutesLeft);

struct TickState {
  uint32_t LastTick = 0;      // 0: no reading yet
  uint16_t SessionTicks = 0;  // measured, not yet charged
  uint16_t IdleTicks = 0;     // since the last input from either side
  bool TimeFrozen = false;
  bool IdleTimerOn = false;
  MinuteHookFn MinuteHook = nullptr;
  // What the status refresh last wrote.
  uint16_t shownTimeLeft = 0;
  bool shownWantChat = false;
  uint32_t lastClockRefresh = 0;
  // A stop signal has already been turned into an end: the exit handler's own polls must
  // not end the program a second time before the record is written.
  bool stopSignalTaken = false;
};

// The state of this module, owned here; a fresh kit resets it.
const TickState& TickStateOf();

// No tick is due: the clock has nothing to do on its own.
inline constexpr uint32_t kNothingDue = UINT32_MAX;

// The door's settings: the caller's clock stopped, the inactivity timer on.
void SetTimeFrozen(bool frozen);
void SetIdleTimerOn(bool on);
// The hook told of every minute charged (the kit's warnings until a door puts its own).
void SetMinuteHook(MinuteHookFn hook);
// Input came in: the caller is not idle.
void ResetIdleTicks();
// The next tick charges a whole minute, whatever part of one was measured.
void MakeMinuteDue();

void CountTicks();
void DoorTick();
// Ticks from the last reading until the tick next has work of its own: a minute to
// charge, or the status line's clock to redraw.
uint32_t TicksUntilTickDue();
void DefaultMinuteHook(uint16_t minutesLeft);
void AdjustTime(int16_t minutes);

}  // namespace zuro
