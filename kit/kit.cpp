#include "kit/kit.h"

#include "platform/console.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
Kit kit;
}

Kit& K() { return kit; }

void ResetKit() {
  kit.multitasker = {};
  kit.call = {};
  kit.exitInfo = {};
  kit.hostConfig = {};
  kit.language = {};
  kit.link = {};
  kit.terminal = {};
  kit.localConsole = {};
  kit.emulation = {};
  kit.screenControl = {};
  kit.tick = {};
  kit.keyboard = {};
  kit.programs = {};
  kit.codes = {};
  kit.display = {};
  kit.lifeCycle = {};
  ConnectModules();
  ResetConsole();
  BindConsoleStreams();
}

}  // namespace zuro
