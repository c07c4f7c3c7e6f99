// The whole kit's state for one run, one plain struct per module, gathered in one place
// so a test can start from a fresh kit in one call. Nothing else in the kit keeps state.
// A module that owns its state keeps it in its own file and this view refers to it; the
// others' state is still held here. Only the modules above the link read it: the
// session and the link reach their own state through their accessors.
#pragma once

#include "kit/console/door_delay.h"
#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/tick.h"
#include "kit/display/control_codes.h"
#include "kit/display/display_file.h"
#include "kit/life_cycle.h"
#include "kit/link/com.h"
#include "kit/output/door_device.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/util/multitasker.h"

namespace zuro {

// The state still held in this one place: the door device's and the display codes'.
struct HeldState {
  DoorDeviceState device;
  ControlCodeState codes;
};

// The life cycle's fields by their old names, wherever they are kept now: the call's
// facts in the session, the shell notices with the programs, the title at the top.
struct LifeFields {
  std::string& DoorDir;
  std::string& StartDir;
  std::string& StartDirAsFound;
  bool& SessionStarted;
  bool& LocalMode;
  std::string& ExitInfoPath;
  uint8_t& ComPortNumber;
  uint8_t& NodeNumber;
  std::string& ShellLeavePrompt;
  std::string& ShellReturnPrompt;
  std::string& DoorTitle;
};

// The screen's fields by their old names: the colour and the clear rule with the screen
// operations, the caller's terminal with the call's facts, the switch that keeps output
// from the caller with the link.
struct ScreenFields {
  uint8_t& LastSentAttr;
  bool& AnsiOn;
  bool& AvatarOn;
  bool& RemoteOff;
  bool& ForceClear;
};

struct Kit : HeldState {
  // Owned by their modules, in the order they build on each other.
  MultitaskerState& multitasker = MultitaskerStateOf();
  CallState& call = CallStateOf();
  ExitInfoState& exitInfo = ExitInfoStateOf();
  HostConfigState& hostConfig = HostConfigStateOf();
  LanguageState& language = LanguageStateOf();
  LinkState& link = LinkStateOf();
  ScreenControlState& screenControl = ScreenControlStateOf();
  LocalEmulationState& emulation = LocalEmulationStateOf();
  TickState& tick = TickStateOf();
  KeyboardState& keyboard = KeyboardStateOf();
  ExternalProgramState& programs = ExternalProgramStateOf();
  DisplayState& display = DisplayStateOf();
  LifeCycleState& lifeCycle = LifeCycleStateOf();

  LifeFields life{call.DoorDir,
                  call.StartDir,
                  call.StartDirAsFound,
                  call.SessionStarted,
                  call.LocalMode,
                  call.ExitInfoPath,
                  call.ComPortNumber,
                  call.NodeNumber,
                  programs.ShellLeavePrompt,
                  programs.ShellReturnPrompt,
                  lifeCycle.DoorTitle};
  ScreenFields screen{screenControl.LastSentAttr, call.AnsiOn, call.AvatarOn, link.RemoteOff,
                      screenControl.ForceClear};
};

Kit& K();
// A fresh kit: every module's state as at program start, the console cleared and the
// standard streams bound to it again.
void ResetKit();

}  // namespace zuro
