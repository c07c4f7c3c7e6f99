// The whole kit's state for one run, gathered in one place so a test can start from a
// fresh kit in one call. Every module owns its state in its own file, behind its own
// accessor, and this view only refers to it; no module includes this header, only the
// top of the kit (the life cycle, the hotkeys) and the tests.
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

struct Kit {
  // Owned by their modules, in the order they build on each other.
  MultitaskerState& multitasker = MultitaskerStateOf();
  CallState& call = CallStateOf();
  ExitInfoState& exitInfo = ExitInfoStateOf();
  HostConfigState& hostConfig = HostConfigStateOf();
  LanguageState& language = LanguageStateOf();
  LinkState& link = LinkStateOf();
  ScreenControlState& screenControl = ScreenControlStateOf();
  LocalEmulationState& emulation = LocalEmulationStateOf();
  DoorDeviceState& device = DoorDeviceStateOf();
  TickState& tick = TickStateOf();
  KeyboardState& keyboard = KeyboardStateOf();
  ExternalProgramState& programs = ExternalProgramStateOf();
  ControlCodeState& codes = ControlCodeStateOf();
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
// Installs the hooks by which a module reaches the ones above it: the keyboard and the
// display codes into the door device, the node message into the clear screen. DoorInit
// runs it, and so does every fresh kit.
void ConnectModules();
// A fresh kit: every module's state as at program start, the modules connected, the
// console cleared and the standard streams bound to it again.
void ResetKit();

}  // namespace zuro
