// The multitasker test and the choice of the text screen memory, and the measure of
// ticks between two readings of the BIOS counter: what every wait of the kit builds on.
#pragma once

#include <cstdint>

namespace zuro {

struct MultitaskerState {
  bool DesqviewPresent = false;
  uint16_t DesqviewVersion = 0;
  uint16_t VideoSegment = 0xB800;
};

// The multitasker's state, owned here; a fresh kit resets it.
const MultitaskerState& MultitaskerStateOf();

void DetectMultitasker();
bool DesqviewPresent();
// The ticks from one reading of the BIOS counter to a later one, across midnight too.
uint32_t TicksPassed(uint32_t from, uint32_t to);

}  // namespace zuro
