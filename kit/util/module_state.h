// How a module of the kit holds its state: one plain struct, owned by the module's own
// file, written there alone and read by others through a const view. Declaring the
// holder is the module's one registration: a fresh kit (ResetModuleStates) puts every
// state so held back as it was at program start, so a new module needs no list of the
// kit's states edited by hand.
#pragma once

namespace zuro {

namespace module_state_detail {
void Register(void (*reset)(void* holder), void* holder);
}  // namespace module_state_detail

template <class State>
class ModuleState {
 public:
  ModuleState() { module_state_detail::Register(&Reset, this); }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  State& operator*() { return state_; }
  State* operator->() { return &state_; }
  const State& View() const { return state_; }

 private:
  static void Reset(void* holder) { static_cast<ModuleState*>(holder)->state_ = State{}; }
  State state_{};
};

// Every module's state as at program start.
void ResetModuleStates();

}  // namespace zuro
