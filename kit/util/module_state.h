// How a module of the kit holds its state: one plain struct, owned by the module's own
// file, written there alone and read by others through a const view. Declaring the
// holder is the module's one registration: a fresh kit (ResetModuleStates) puts every
// state so held back as it was at program start, so a new module needs no list of the
// kit's states edited by hand.
#pragma once

#include <new>

namespace zuro {

namespace module_state_detail {
void Register(void (*reset)(void* holder), void* holder);
}  // namespace module_state_detail

// A state lives as long as the process: it is built in the holder's own storage and never
// destroyed, so the holder registers nothing to run at exit. The door's end comes straight
// after the exit handler has handed the record back, and taking every module's strings and
// tables apart then would only touch code and memory gone cold during the last wait, and
// hand the heap's top back to the system, for a process about to go. Files a state still
// holds are closed by the system as the process ends, as their destructors would have
// closed them a moment before.
template <class State>
class ModuleState {
 public:
  ModuleState() {
    new (storage_) State{};
    module_state_detail::Register(&Reset, this);
  }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  State& operator*() { return Held(); }
  State* operator->() { return &Held(); }
  const State& View() const { return *std::launder(reinterpret_cast<const State*>(storage_)); }

 private:
  State& Held() { return *std::launder(reinterpret_cast<State*>(storage_)); }
  static void Reset(void* holder) { static_cast<ModuleState*>(holder)->Held() = State{}; }
  alignas(State) unsigned char storage_[sizeof(State)];
};

// Every module's state as at program start.
void ResetModuleStates();

}  // namespace zuro
