// How a benchmark's own set-up gives up: a node it cannot build, a program it cannot place,
// a show it cannot work out. Nothing is measured after that, so it says what and exits 1.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zuro::bench {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace zuro::bench
