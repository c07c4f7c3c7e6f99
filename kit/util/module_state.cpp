#include "kit/util/module_state.h"

#include <utility>
#include <vector>

namespace zuro {

namespace {

// Filled while the program's statics are built, in whatever order the linker chose: a
// function's own static exists from its first call, whichever holder registers first.
// Kept to the end of the process, as the states it lists are.
std::vector<std::pair<void (*)(void*), void*>>& Holders() {
  static auto* holders = new std::vector<std::pair<void (*)(void*), void*>>;
  return *holders;
}

}  // namespace

namespace module_state_detail {
void Register(void (*reset)(void* holder), void* holder) { Holders().emplace_back(reset, holder); }
}  // namespace module_state_detail

void ResetModuleStates() {
  for (auto& [reset, holder] : Holders()) reset(holder);
}

}  // namespace zuro
