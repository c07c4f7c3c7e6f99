#include "kit/kit.h"

#include "platform/console.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
Kit kit;
}

Kit& K() { return kit; }

void ResetKit() {
  static_cast<HeldState&>(kit) = HeldState{};
  kit.multitasker = {};
  kit.call = {};
  kit.exitInfo = {};
  kit.hostConfig = {};
  kit.language = {};
  kit.link = {};
  kit.screenControl = {};
  kit.emulation = {};
  kit.tick = {};
  kit.keyboard = {};
  kit.programs = {};
  kit.display = {};
  kit.lifeCycle = {};
  ResetConsole();
  BindConsoleStreams();
}

}  // namespace zuro
