/*
 * Rebuilds the start-up state in order: module states, the clear-screen hook, console, then
 * streams.
 */
#include "kit/kit.h"

#include "kit/life_cycle.h"
#include "kit/util/module_state.h"
#include "platform/console.h"
#include "platform/text_stream.h"

namespace zuro {

void ResetKit() {
  ResetModuleStates();
  ConnectModules();
  ResetConsole();
  BindConsoleStreams();
}

}  // namespace zuro
