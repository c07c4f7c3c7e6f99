#include "platform/every_step.h"

#include <gtest/gtest.h>

#include "platform/clock_linux.h"
#include "platform/multitasker_linux.h"

namespace zuro::test {
namespace {

bool InStepCode(uintptr_t address) {
  const StepCodeBlock block = StepCode();
  return address >= block.begin && address < block.end;
}

// A wake asks for the step's code as one block: the marked functions must lie in it, and
// only they, or the ask fetches the wrong lines and every wake waits on memory again.
TEST(StepCodeTest, TheMarkedFunctionsLieInTheBlockAWakeAsksForAndOthersDoNot) {
  const StepCodeBlock block = StepCode();
  ASSERT_NE(block.begin, 0u);
  ASSERT_LT(block.begin, block.end);
  // Far smaller than the program: the few dozen functions of a wake.
  EXPECT_LT(block.end - block.begin, 64u * 1024u);
  EXPECT_TRUE(InStepCode(reinterpret_cast<uintptr_t>(&MonotonicMicroseconds)));
  EXPECT_FALSE(InStepCode(reinterpret_cast<uintptr_t>(&SetOwnTimeSlice)));
  // The ask itself never faults, wherever the block lies.
  PrefetchStepCode();
}

}  // namespace
}  // namespace zuro::test
