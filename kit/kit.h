// The whole kit's state for one run, gathered in one place so a test can start from a
// fresh kit in one call. Every module owns its state in its own file, behind its own
// accessor, and this view only refers to it, in the order the modules build on each
// other. No module and no door includes this header: it is for the tests and the
// benchmarks, which reach and reset the whole kit through it.
#pragma once

#include "kit/console/door_delay.h"
#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/tick.h"
#include "kit/display/control_codes.h"
#include "kit/display/display_file.h"
#include "kit/life_cycle.h"
#include "kit/link/com.h"
#include "kit/output/local_console.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/output/terminal_state.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/util/multitasker.h"

namespace zuro {

struct Kit {
  // Owned by their modules, in the order they build on each other.
  MultitaskerState& multitasker = MultitaskerStateOf();
  CallState& call = CallStateOf();
  ExitInfoState& exitInfo = ExitInfoStateOf();
  HostConfigState& hostConfig = HostConfigStateOf();
  LanguageState& language = LanguageStateOf();
  LinkState& link = LinkStateOf();
  TerminalState& terminal = TerminalStateOf();
  LocalConsoleState& localConsole = LocalConsoleStateOf();
  LocalEmulationState& emulation = LocalEmulationStateOf();
  ScreenControlState& screenControl = ScreenControlStateOf();
  TickState& tick = TickStateOf();
  KeyboardState& keyboard = KeyboardStateOf();
  ExternalProgramState& programs = ExternalProgramStateOf();
  ControlCodeState& codes = ControlCodeStateOf();
  DisplayState& display = DisplayStateOf();
  LifeCycleState& lifeCycle = LifeCycleStateOf();
};

Kit& K();
// A fresh kit: every module's state as at program start, the modules connected, the
// console cleared and the standard streams bound to it again.
void ResetKit();

}  // namespace zuro
