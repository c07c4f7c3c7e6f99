#include "kit/console/keyboard_poll.h"

#include <algorithm>

#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/link/com.h"
#include "kit/session/call.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/util/module_state.h"
#include "kit/util/multitasker.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
ModuleState<KeyboardState> ownKeyboardState;

KeyboardState& OwnKeyboard() { return *ownKeyboardState; }
}  // namespace

const KeyboardState& KeyboardStateOf() { return ownKeyboardState.View(); }

namespace {

// Scan codes of the status page keys.
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF7 = 0x41;
constexpr uint8_t kF8 = 0x42;
constexpr uint8_t kF9 = 0x43;
constexpr uint8_t kF10 = 0x44;

constexpr char kEsc = 27;
// How long the caller's terminal may take over the parts of a key it sends as several
// characters: the scan code after a 0, and anything after an ESC (10 x 10 ms).
constexpr int kExtendedKeyTests = 255;
constexpr int kEscapeTests = 10;
constexpr uint16_t kEscapeTestPauseMs = 10;
// A terminal sends the final character of ESC "[" at once; after about a second of
// nothing, ESC and "[" were all the caller sent.
constexpr uint32_t kCursorFinalTicks = 18;

// The caller's control keys that stand for PC editing keys, as the host's own editors
// take them (WordStar-style Ctrl keys, and DEL).
struct KeyMap {
  char received;
  uint8_t scan;
};
constexpr KeyMap kControlKeys[] = {
    {1, 0x73},    // Ctrl-A: Ctrl-Left
    {3, 0x51},    // Ctrl-C: PgDn
    {6, 0x74},    // Ctrl-F: Ctrl-Right
    {7, 0x53},    // Ctrl-G: Del
    {18, 0x49},   // Ctrl-R: PgUp
    {22, 0x52},   // Ctrl-V: Ins
    {127, 0x53},  // DEL: Del
};
// Final characters of the ANSI cursor sequences ESC [ x.
constexpr KeyMap kAnsiCursorKeys[] = {
    {'A', 0x48},  // Up
    {'B', 0x50},  // Down
    {'C', 0x4D},  // Right
    {'D', 0x4B},  // Left
    {'H', 0x47},  // Home
    {'K', 0x4F},  // End
};

template <size_t N>
const KeyMap* Find(const KeyMap (&table)[N], char ch) {
  for (const KeyMap& k : table)
    if (k.received == ch) return &k;
  return nullptr;
}

void Append(std::string& buffer, std::string_view keys) {
  buffer.append(keys);
  if (buffer.size() > kKeyBufferSize) buffer.resize(kKeyBufferSize);
}

void AppendExtended(std::string& buffer, uint8_t scan) {
  const char key[2] = {'\0', static_cast<char>(scan)};
  Append(buffer, std::string_view(key, 2));
}

bool IsPageKey(uint8_t scan) { return scan >= kF1 && scan <= kF10; }

void RunHotkey(HotkeyFn handler) {
  KeyboardState& kb = OwnKeyboard();
  // The handler's own output must not be stopped by a key, and a hotkey pressed while
  // it runs is an ordinary key, never a second handler.
  kb.HotkeysEnabled = false;
  std::string savedStopKeys = kb.StopKeys;
  kb.StopKeys.clear();
  handler();
  kb.StopKeys = savedStopKeys;
  kb.HotkeysEnabled = true;
}

void LocalExtendedKey(uint8_t scan) {
  KeyboardState& kb = OwnKeyboard();
  bool pageOnly = (scan >= kF1 && scan <= kF7) || scan == kF10;
  if (!pageOnly) {
    HotkeyFn handler = scan < kHotkeySlots ? kb.HotkeyTable[scan] : nullptr;
    if (handler && kb.HotkeysEnabled)
      RunHotkey(handler);
    else if (scan != kF8 && scan != kF9)
      AppendExtended(kb.LocalKeys, scan);
  }
  // F1 to F10 never reach the door.
  if (IsPageKey(scan) && !kb.StatusFrozen) ShowStatusLine(static_cast<uint8_t>(scan - 48));
}

// The sysop typed a key: it is read and taken in.
ZURO_SELDOM void TakeLocalKey() {
  KeyboardState& kb = OwnKeyboard();
  char ch = static_cast<char>(crt::ReadKey());
  if (ch == '\0') {
    LocalExtendedKey(crt::ReadKey());
    return;
  }
  if (!CheckPauseKey(ch)) Append(kb.LocalKeys, std::string_view(&ch, 1));
}

void PollLocal() {
  if (crt::KeyPressed() && OwnKeyboard().LocalKeys.size() < kTypeAheadLimit) TakeLocalKey();
}

// The caller's terminal sent ESC. A cursor key is ESC [ x, and once the "[" is here the
// rest is on its way, so it is awaited (the tick keeps watching carrier and time
// meanwhile), but for about a second at most: a caller who sends ESC "[" and nothing
// more must not stop the door's output and its inactivity watch, so the two are then
// delivered as the keys they are. A lone ESC is one the terminal sent nothing after
// within about 100 ms.
void RemoteEscape() {
  std::string& keys = OwnKeyboard().RemoteKeys;
  bool ready = false;
  ComFlush();  // waiting for the caller: what was written must reach the terminal first
  for (int i = 0; i < kEscapeTests && !(ready = ComCharReady()); ++i)
    crt::Delay(kEscapeTestPauseMs);
  if (!ready) {
    Append(keys, std::string_view(&kEsc, 1));
    return;
  }
  char next = ComReadChar();
  if (next != '[') {
    const char pair[2] = {kEsc, next};
    Append(keys, std::string_view(pair, 2));
    return;
  }
  uint32_t last = P().bios->TickCount();
  uint32_t waited = 0;
  while (!ComCharReady()) {
    DoorTick();
    if (waited >= kCursorFinalTicks) {
      Append(keys, std::string_view("\x1b[", 2));
      return;
    }
    // Costs the node nothing while the rest of the sequence is on the line.
    SleepUntilPollDue(kCursorFinalTicks - waited);
    uint32_t now = P().bios->TickCount();
    waited += TicksPassed(last, now);
    last = now;
  }
  char final = ComReadChar();
  if (const KeyMap* k = Find(kAnsiCursorKeys, final)) {
    AppendExtended(keys, k->scan);
  } else {
    const char seq[3] = {kEsc, '[', final};
    Append(keys, std::string_view(seq, 3));
  }
}

// The caller's byte is there: it is read and taken in.
ZURO_SELDOM void TakeRemoteKey() {
  KeyboardState& kb = OwnKeyboard();
  char ch = ComReadChar();
  if (ch == '\0') {
    // An extended key straight from the caller's terminal: the scan code follows.
    for (int i = 0; i < kExtendedKeyTests; ++i) {
      if (ComCharReady()) {
        AppendExtended(kb.RemoteKeys, static_cast<uint8_t>(ComReadChar()));
        return;
      }
    }
    return;
  }
  if (ch == kEsc) {
    RemoteEscape();
    return;
  }
  if (const KeyMap* k = Find(kControlKeys, ch)) {
    AppendExtended(kb.RemoteKeys, k->scan);
    return;
  }
  if (!CheckPauseKey(ch)) Append(kb.RemoteKeys, std::string_view(&ch, 1));
}

void PollRemote() {
  if (CallStateOf().LocalMode || OwnKeyboard().RemoteKeys.size() >= kTypeAheadLimit ||
      !ComCharReady())
    return;
  TakeRemoteKey();
}

// A minute more of idle ticks has gathered: the door's idle hook is asked, and the caller
// put off the line when it says so.
ZURO_SELDOM void ActOnInactivity(uint16_t idle) {
  KeyboardState& kb = OwnKeyboard();
  kb.IdleTicksSeen = idle;
  if (kb.IdleHook && kb.IdleHook(static_cast<uint16_t>(idle / kTicksPerMinute))) {
    WriteLog("Keyboard inactivity timeout. User disconnected.");
    ComSetDtr(false);
    Halt(0);
  }
}

void WatchInactivity() {
  uint16_t idle = TickStateOf().IdleTicks;
  if (static_cast<uint16_t>(idle - OwnKeyboard().IdleTicksSeen) > kTicksPerMinute)
    ActOnInactivity(idle);
}

void PutBack(std::string& buffer, char key) {
  buffer.insert(buffer.begin(), key);
  if (buffer.size() > kKeyBufferSize) buffer.resize(kKeyBufferSize);
}

}  // namespace

void SetStatusFrozen(bool frozen) { OwnKeyboard().StatusFrozen = frozen; }
void SetHotkeysEnabled(bool enabled) { OwnKeyboard().HotkeysEnabled = enabled; }
void SetPauseKeys(std::string_view keys) { OwnKeyboard().PauseKeys = keys; }

void BindHotkey(uint8_t scanCode, HotkeyFn handler) {
  if (scanCode < kHotkeySlots) OwnKeyboard().HotkeyTable[scanCode] = handler;
}

void ClearHotkeys() { OwnKeyboard().HotkeyTable.fill(nullptr); }
void SetIdleHook(IdleHookFn hook) { OwnKeyboard().IdleHook = hook; }

void RestartIdleTimer() {
  ResetIdleTicks();
  OwnKeyboard().IdleTicksSeen = 0;
}

ZURO_EVERY_STEP bool DoorPoll() {
  if (!CallStateOf().SessionStarted) return crt::KeyPressed();
  DoorTick();
  PollLocal();
  PollRemote();
  KeyboardState& kb = OwnKeyboard();
  bool waiting = !kb.LocalKeys.empty() || !kb.RemoteKeys.empty();
  if (waiting) {
    // Only keys count as activity, never output.
    RestartIdleTimer();
  }
  WatchInactivity();
  return waiting;
}

ZURO_EVERY_STEP uint32_t TicksUntilPollDue() {
  uint32_t due = TicksUntilTickDue();
  if (TickStateOf().IdleTimerOn) {
    // The watch acts once more than a minute of idle ticks has gathered since it last did.
    uint16_t idle = static_cast<uint16_t>(TickStateOf().IdleTicks - OwnKeyboard().IdleTicksSeen);
    uint32_t watch = idle > kTicksPerMinute ? 0 : kTicksPerMinute + 1u - idle;
    due = std::min(due, watch);
  }
  return due;
}

ZURO_EVERY_STEP void SleepUntilPollDue(uint32_t ticks) {
  ComFlush();
  if (!P().multitasker) return;
  uint32_t due = std::min(ticks, TicksUntilPollDue());
  // Due counts from the last poll; output since then may have taken a tick or more.
  if (due != kNothingDue && P().bios) {
    uint32_t now = P().bios->TickCount();
    uint32_t last = TickStateOf().LastTick;
    if (now > last) due = now - last >= due ? 0 : due - (now - last);
  }
  P().multitasker->Sleep(std::max<uint32_t>(due, 1));
}

char DoorReadKey() {
  if (!CallStateOf().SessionStarted) return static_cast<char>(crt::ReadKey());
  KeyboardState& kb = OwnKeyboard();
  for (;;) {
    while (!DoorPoll()) SleepUntilPollDue(kNothingDue);
    // Local keys first, but the scan code of a remote extended key always follows its 0.
    if (!kb.LocalKeys.empty() && !(kb.RemoteExtendedPending && !kb.RemoteKeys.empty())) {
      char key = kb.LocalKeys.front();
      kb.LocalKeys.erase(0, 1);
      kb.LastKeyLocal = true;
      return key;
    }
    if (kb.RemoteKeys.empty()) continue;
    kb.RemoteExtendedPending = false;
    char key = kb.RemoteKeys.front();
    if (key == '\0' && kb.RemoteKeys.size() > 1) kb.RemoteExtendedPending = true;
    kb.RemoteKeys.erase(0, 1);
    kb.LastKeyLocal = false;
    return key;
  }
}

void FlushInput() {
  while (DoorPoll()) DoorReadKey();
}

char WaitKeyIn(std::string_view keys) {
  for (;;) {
    char key = DoorReadKey();
    if (key == '\0') DoorReadKey();  // an extended key counts as its 0
    if (keys.find(key) != std::string_view::npos) return key;
  }
}

void SetStopKeys(std::string_view keys) {
  OwnKeyboard().StopKeys = Cut(keys, kKeyBufferSize);
  // Whatever was sent before the new set applies must have left first.
  if (!CallStateOf().LocalMode) ComWaitSent();
}

ZURO_EVERY_STEP bool StopKeysSet() { return !OwnKeyboard().StopKeys.empty(); }

bool StopKeyHit() {
  KeyboardState& kb = OwnKeyboard();
  if (kb.StopKeys.empty()) return DoorPoll();
  if (kb.StopKeys.front() == '\0') return true;
  if (!DoorPoll()) return false;
  char key = DoorReadKey();
  if (key == '\0') {
    DoorReadKey();
    return false;
  }
  if (kb.StopKeys.find(key) == std::string::npos) return false;
  PutBack(kb.LastKeyLocal ? kb.LocalKeys : kb.RemoteKeys, key);
  return true;
}

bool OutputStopped() {
  KeyboardState& kb = OwnKeyboard();
  if (kb.StopKeys.empty()) return false;
  if (kb.StopKeys.front() == '\0') return true;
  if (StopKeyHit()) PutBack(kb.StopKeys, '\0');  // the stop is marked for the next character
  return false;
}

char WaitStopKey() {
  while (!StopKeyHit()) SleepUntilPollDue(kNothingDue);
  char key = DoorReadKey();
  // The caller's screen stops now, not when the modem has emptied its buffer.
  if (!CallStateOf().LocalMode) ComPurgeOutput();
  OwnKeyboard().StopKeys.clear();
  return key;
}

bool CheckPauseKey(char ch) {
  KeyboardState& kb = OwnKeyboard();
  if (kb.PauseKeys.find(ch) == std::string::npos) return false;
  std::string saved = kb.PauseKeys;
  kb.PauseKeys.clear();
  // Any key resumes; an extended key's 0 is followed by its scan code, which ends it.
  while (DoorReadKey() == '\0') {
  }
  kb.PauseKeys = saved;
  return true;
}

bool DefaultIdleHook(uint16_t idleMinutes) {
  if (idleMinutes == 3) {
    WriteLn(LangPrompt(67), '\x07');
    return false;
  }
  if (idleMinutes == 4) {
    WriteLn(LangPrompt(66), '\x07');
    ComWaitSent();
    return true;
  }
  return false;
}

}  // namespace zuro
