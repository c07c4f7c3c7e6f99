// A module's state held in a ModuleState: declaring the holder is all a new module does for
// a fresh kit to reset it; others see it only through the const view.
#include "kit/util/module_state.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace zuro {
namespace {

struct SampleState {
  int count = 7;
  std::string text = "at program start";
};

// Built with the program's other statics, as every module's holder is.
ModuleState<SampleState> sample;

TEST(ModuleStateTest, AFreshKitPutsARegisteredStateBackAsAtProgramStart) {
  sample->count = 99;
  sample->text = "changed by its module";
  ResetModuleStates();
  EXPECT_EQ(sample.View().count, 7);
  EXPECT_EQ(sample.View().text, "at program start");
}

TEST(ModuleStateTest, TheViewIsReadOnlyAndFollowsTheState) {
  static_assert(std::is_same_v<decltype(sample.View()), const SampleState&>);
  const SampleState& view = sample.View();
  (*sample).count = 3;
  EXPECT_EQ(view.count, 3);
  ResetModuleStates();
}

// The end of a door comes right after its record is written back: a holder leaves nothing
// to be taken apart at exit, so the states' memory is never walked again then.
TEST(ModuleStateTest, AHolderLeavesNothingToRunAtExit) {
  static_assert(std::is_trivially_destructible_v<ModuleState<SampleState>>);
  static_assert(!std::is_trivially_destructible_v<SampleState>);
}

}  // namespace
}  // namespace zuro
