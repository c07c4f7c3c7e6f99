#include "kit/util/multitasker.h"

#include "kit/util/module_state.h"
#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/platform.h"

namespace zuro {

namespace {
// A day's worth of BIOS ticks: the counter goes back to 0 after this many.
constexpr uint32_t kTicksPerDay = 0x1800B0;

ModuleState<MultitaskerState> state;

MultitaskerState& OwnMultitasker() { return *state; }
}  // namespace

const MultitaskerState& MultitaskerStateOf() { return state.View(); }

void DetectMultitasker() {
  MultitaskerState& m = OwnMultitasker();
  Console().DirectVideo = false;
  m.VideoSegment = 0xB800;
  if (P().bios && P().bios->VideoMode() == 7) m.VideoSegment = 0xB000;
  // There is no DESQview on this host: the presence test answers absent and the text
  // screen memory is the console's own buffer.
  m.DesqviewPresent = P().multitasker && P().multitasker->Present();
  m.DesqviewVersion = 0;
}

bool DesqviewPresent() { return OwnMultitasker().DesqviewPresent; }

ZURO_EVERY_STEP uint32_t TicksPassed(uint32_t from, uint32_t to) {
  return to >= from ? to - from : (kTicksPerDay - from) + to;  // midnight
}

}  // namespace zuro
