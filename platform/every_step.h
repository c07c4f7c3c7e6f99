// The code a door runs at every step of its wait, laid out side by side.
//
// A door spends a call mostly asleep, waking on each timer tick to look at the line and the
// keyboards and to send what is due. Every wake runs the same few thousand instructions (the
// wait, the tick, the keyboard look, the line driver, a short run of output) with the
// processor's caches and address translations gone cold during the sleep: what a wake costs
// is mostly the first touch of each line and page of code and data. Spread through the
// program those functions sat on some thirty pages; marked, they go into one section of their
// own, zuro_step, which the linker lays out as one block and names by its bounds. A mark
// left on a function that no longer runs every step costs only a little of that room; a
// step function left unmarked pays only for its own page.
#pragma once

#include <cstdint>

#define ZURO_EVERY_STEP [[gnu::hot, gnu::section("zuro_step")]]

// What a step function does only once in a while (a first sleep, a terminal taken, a line
// that went slow or lost its carrier), taken out of it: kept apart from the step's own
// code, it leaves the lines and pages a wake touches to what every wake runs.
#define ZURO_SELDOM [[gnu::cold, gnu::noinline]]

// The linker's bounds of the block; absent (null) from a program with no step function.
extern "C" [[gnu::weak]] const char __start_zuro_step[];
extern "C" [[gnu::weak]] const char __stop_zuro_step[];

namespace zuro {

struct StepCodeBlock {
  uintptr_t begin = 0, end = 0;
};

inline StepCodeBlock StepCode() {
  return {reinterpret_cast<uintptr_t>(__start_zuro_step),
          reinterpret_cast<uintptr_t>(__stop_zuro_step)};
}

// Asks for the whole block at once, right after a wake, into the processor's second-level
// cache: the wake then finds its code there instead of waiting on memory for one line after
// the other, each first touch a few dozen nanoseconds. About 23 KB, which the memory hands
// over in parallel in less time than the wake's own code takes to run; a prefetch never
// faults, and in a crowd of nodes running the same program the lines are often there already.
// Four lines a round, which keeps the loop's own instructions to a fraction of the asks.
inline void PrefetchStepCode() {
  const StepCodeBlock block = StepCode();
  for (uintptr_t line = block.begin & ~uintptr_t{63}; line < block.end; line += 4 * 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 2);
    __builtin_prefetch(reinterpret_cast<const void*>(line + 64), 0, 2);
    __builtin_prefetch(reinterpret_cast<const void*>(line + 2 * 64), 0, 2);
    __builtin_prefetch(reinterpret_cast<const void*>(line + 3 * 64), 0, 2);
  }
}

}  // namespace zuro
