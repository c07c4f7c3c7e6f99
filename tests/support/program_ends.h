// The one place the tests catch a program's end: what the door would carry back to main
// (exit code, fault) when the code under test ends the program, or nothing when it
// returns normally.
#pragma once

#include <optional>
#include <utility>

#include "platform/program_end.h"

namespace zuro::test {

template <class F>
std::optional<ExitState> EndOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const ProgramEnd& end) {
    return end.state;
  }
  return std::nullopt;
}

}  // namespace zuro::test
