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
  kit.link = {};
  ResetConsole();
  BindConsoleStreams();
}

}  // namespace zuro
