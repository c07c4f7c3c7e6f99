// The tests' one door into a module's state: Writable(view) turns the const view a module
// hands out into its state itself, so a test can set up a call, a host or a keyboard as
// it stands at some moment of a run. The kit and the doors never include this: there,
// only a module's own file writes its state, and everyone else goes through its named
// operations.
#pragma once

namespace zuro::test {

// Each module's state is an ordinary object its module writes, never a const one, so
// writing through the view's own address is sound.
template <class State>
State& Writable(const State& view) {
  return const_cast<State&>(view);
}

}  // namespace zuro::test
