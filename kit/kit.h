// The whole kit's state for one run, one plain struct per module, gathered in one place
// so a test can start from a fresh kit in one call. Nothing else in the kit keeps state.
// A module that owns its state keeps it in its own file and this view refers to it; the
// others' state is still held here.
#pragma once

#include "kit/console/door_delay.h"
#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/tick.h"
#include "kit/display/control_codes.h"
#include "kit/display/display_file.h"
#include "kit/link/com.h"
#include "kit/output/door_device.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/session/life_cycle.h"
#include "kit/util/multitasker.h"

namespace zuro {

// The state still held in this one place.
struct HeldState {
  DoorDeviceState device;
  ScreenControlState screen;
  LocalEmulationState emulation;
  TickState tick;
  KeyboardState keyboard;
  LifeCycleState life;
  ExitInfoState exitInfo;
  HostConfigState hostConfig;
  LanguageState language;
  DisplayState display;
  ControlCodeState codes;
  ExternalProgramState programs;
};

struct Kit : HeldState {
  // Owned by their modules.
  MultitaskerState& multitasker = MultitaskerStateOf();
  LinkState& link = LinkStateOf();
};

Kit& K();
// A fresh kit: every module's state as at program start, the console cleared and the
// standard streams bound to it again.
void ResetKit();

}  // namespace zuro
