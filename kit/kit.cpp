#include "kit/kit.h"

#include "platform/console.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
Kit kit;
}

Kit& K() { return kit; }

void ResetKit() {
  kit = Kit{};
  ResetConsole();
  BindConsoleStreams();
}

}  // namespace zuro
