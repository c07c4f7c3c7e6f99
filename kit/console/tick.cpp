#include "kit/console/tick.h"

#include <signal.h>

#include <algorithm>
#include <string>

#include "kit/console/status_line.h"
#include "kit/link/com.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
ModuleState<TickState> ownTickState;

TickState& OwnTick() { return *ownTickState; }
}  // namespace

ZURO_EVERY_STEP const TickState& TickStateOf() { return ownTickState.View(); }

namespace {

// Above this a minutes-left count has gone below zero.
constexpr uint16_t kTimeLeftWrapped = 60000;

// The host asked the door to end. A hang-up on a modem call is the caller's line going
// away, so it is logged as the carrier rule logs it; everything else (a hang-up of the
// sysop's own terminal, terminate, interrupt, quit) is the host ending the door. Either way the
// end goes through the exit handler, which writes the caller's time back: the host
// follows up with a kill a few seconds later, so this cannot wait for anything.
ZURO_SELDOM void TakeStopSignal(int sig) {
  OwnTick().stopSignalTaken = true;
  if (sig == SIGHUP && !CallStateOf().LocalMode)
    WriteLog("Carrier lost.");
  else
    WriteLog("Ended by the host (signal " + LongToStr(sig) + ").");
  Halt(0);
}

// The caller's line went: logged as a hang-up, and the door ends.
ZURO_SELDOM void EndOnLostCarrier() {
  WriteLog("Carrier lost.");
  Halt(0);
}

// Page 1's minutes and chat marker, written where the full page puts them.
ZURO_SELDOM void WriteTimeLeftField(uint16_t left, bool wantChat) {
  TickState& t = OwnTick();
  uint8_t saved = Console().TextAttr;
  Console().TextAttr = StatusColour();
  WriteDirect(22, 24, PadRight(LongToStr(left) + " mins ", 10));
  Console().TextAttr = ChatFlagColour();
  // A marker that went away stays until the next full redraw.
  if (wantChat) WriteDirect(56, 24, "[WANTS CHAT]");
  t.shownTimeLeft = left;
  t.shownWantChat = wantChat;
  Console().TextAttr = saved;
}

// Page 4's clock, written where the full page puts it.
ZURO_SELDOM void WriteClockField(uint32_t now) {
  uint8_t saved = Console().TextAttr;
  Console().TextAttr = StatusColour();
  OwnTick().lastClockRefresh = now;
  WriteDirect(67, 23, "[Time:" + TimeStr() + "]");
  Console().TextAttr = saved;
}

// Page 1's minutes and chat marker, page 4's clock: the fields the tick keeps current
// between full redraws, written only when what they show has changed.
void RefreshStatusFields() {
  uint8_t page = StatusPage();
  if (page != 1 && page != 4) return;
  const TickState& t = OwnTick();
  if (page == 1) {
    const ExitInfoRecord& rec = ExitInfo();
    uint16_t left = Get(rec, exitinfo::TimeLeft);
    bool wantChat = Get(rec, exitinfo::WantChat);
    if (left != t.shownTimeLeft || wantChat != t.shownWantChat) WriteTimeLeftField(left, wantChat);
    return;
  }
  uint32_t now = t.LastTick;
  bool due = now < t.lastClockRefresh || now - t.lastClockRefresh > kTicksPerMinute;
  if (due) WriteClockField(now);
}

// A minute of the call has passed: it is charged, the door's hook told, the status line
// drawn again, and the door ended once no time is left.
ZURO_SELDOM void ChargeMinute() {
  TickState& t = OwnTick();
  // The minute is taken off before the hook runs: the hook writes output, the output
  // polls, the poll ticks again, and that nested tick must not charge it twice.
  t.SessionTicks = static_cast<uint16_t>(t.SessionTicks - kTicksPerMinute);
  ChargeMinutes(1);
  uint16_t left = Get(ExitInfo(), exitinfo::TimeLeft);
  if (t.MinuteHook) t.MinuteHook(left);
  RedrawStatusLine();
  uint16_t now = Get(ExitInfo(), exitinfo::TimeLeft);
  if (now == 0 || now > kTimeLeftWrapped) Halt(0);
}

}  // namespace

ZURO_EVERY_STEP void CountTicks() {
  TickState& t = OwnTick();
  uint32_t now = P().bios ? P().bios->TickCount() : 0;
  // The first reading only starts the clock; an interval across midnight, where the
  // counter went back to 0, is dropped rather than charged as a day.
  if (now > t.LastTick && t.LastTick != 0) {
    uint16_t d = static_cast<uint16_t>(now - t.LastTick);
    if (t.IdleTimerOn) t.IdleTicks = static_cast<uint16_t>(t.IdleTicks + d);
    if (!t.TimeFrozen) t.SessionTicks = static_cast<uint16_t>(t.SessionTicks + d);
  }
  t.LastTick = now;
}

void SetTimeFrozen(bool frozen) { OwnTick().TimeFrozen = frozen; }
void SetIdleTimerOn(bool on) { OwnTick().IdleTimerOn = on; }
void SetMinuteHook(MinuteHookFn hook) { OwnTick().MinuteHook = hook; }
void ResetIdleTicks() { OwnTick().IdleTicks = 0; }
void MakeMinuteDue() { OwnTick().SessionTicks = kTicksPerMinute; }

ZURO_EVERY_STEP void DoorTick() {
  const TickState& t = OwnTick();
  CountTicks();
  if (int sig = PendingStopSignal(); sig != 0 && !t.stopSignalTaken) TakeStopSignal(sig);

  if (!CallStateOf().LocalMode && !ComCarrier()) [[unlikely]]
    EndOnLostCarrier();

  while (t.SessionTicks >= kTicksPerMinute) ChargeMinute();

  RefreshStatusFields();
}

ZURO_EVERY_STEP uint32_t TicksUntilTickDue() {
  const TickState& t = OwnTick();
  uint32_t due = kNothingDue;
  if (!t.TimeFrozen) due = t.SessionTicks >= kTicksPerMinute ? 0 : kTicksPerMinute - t.SessionTicks;
  if (StatusPage() == 4) {
    // Redrawn once more than a minute has passed since the last time.
    uint32_t since = t.LastTick >= t.lastClockRefresh ? t.LastTick - t.lastClockRefresh : 0;
    uint32_t clock = since > kTicksPerMinute ? 0 : kTicksPerMinute + 1 - since;
    due = std::min(due, clock);
  }
  return due;
}

void DefaultMinuteHook(uint16_t minutesLeft) {
  if (minutesLeft >= 1 && minutesLeft <= 3) {
    WriteLn(LangPrompt(65), ' ', LongToStr(minutesLeft), ' ', LangPrompt(40), "!", '\x07');
  } else if (minutesLeft == 0) {
    WriteLn(LangPrompt(64));
    // The caller should read why the line is about to go.
    ComWaitSent();
  }
}

void AdjustTime(int16_t minutes) {
  int n = minutes;
  while (n != 0) {
    if (n < 0) {
      ChargeMinutes(1);
      ++n;
    } else {
      ChargeMinutes(-1);
      --n;
    }
    DoorTick();
  }
}

}  // namespace zuro
