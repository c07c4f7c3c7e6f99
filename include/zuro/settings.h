// The kit's settings a door may change, each with its reading. The kit starts each at the
// value a door most often wants; DoorStart resets RemoteOff and StatusFrozen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro::kit {

// The door's name in the log's run-time fault line and the sysop's status line.
void SetDoorTitle(std::string_view title);  // up to 80 characters
std::string DoorTitle();
// Clear the caller's screen even when the caller asked the host not to (on by default).
void SetForceClear(bool on);
bool ForceClear();
// Nothing to or from the caller's line while on: the sysop's screen only.
void SetRemoteOff(bool on);
bool RemoteOff();
// The sysop's status line keeps its page: the F-keys that switch pages do nothing.
void SetStatusFrozen(bool on);
bool StatusFrozen();
// The sysop's hotkeys (HotkeyTable) run while on (on by default).
void SetHotkeysEnabled(bool on);
bool HotkeysEnabled();
// Keys that pause output while it runs, until the next key.
void SetPauseKeys(std::string_view keys);
std::string PauseKeys();
// Keys that stop the output while it runs: the rest is dropped until the key is read.
void SetStopKeys(std::string_view keys);
std::string StopKeys();
// The caller's clock stands still while on: no minute is charged.
void SetTimeFrozen(bool on);
bool TimeFrozen();
// The inactivity watch (on by default).
void SetIdleTimerOn(bool on);
bool IdleTimerOn();
// Whether the door's own output is read for backquote codes and for the host's
// control-character codes (both on by default).
void SetBackquoteCodesOn(bool on);
bool BackquoteCodesOn();
void SetControlCodesOn(bool on);
bool ControlCodesOn();
// Stop keys and pause of screen files that display codes start outside a display.
void SetCodeFileStopKeys(std::string_view keys);
std::string CodeFileStopKeys();
void SetCodeFileMore(bool on);
bool CodeFileMore();

// The sysop's status line: page 1-9, or 10 for none (the door then has all 25 rows).
void ShowStatusLine(uint8_t page);

}  // namespace zuro::kit
