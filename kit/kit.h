// A fresh kit for the tests and the benchmarks, in one call. Every module owns its state
// in its own file (kit/util/module_state.h) and registers it there, so the reset needs
// no list of them. No module and no door includes this header.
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

// A fresh kit: every module's state as at program start, the modules connected, the
// console cleared and the standard streams bound to it again.
void ResetKit();

}  // namespace zuro
