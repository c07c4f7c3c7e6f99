// The one fixed generator of the tests and the benchmarks: the same numbers on every run
// and every machine, so a random screen or a hostile stream that fails can be had again
// from its seed alone. (The program's own random numbers come from platform/random.h.)
#pragma once

#include <cstdint>

namespace zuro::test {

class Lcg {
 public:
  explicit Lcg(uint32_t seed = 12345) : state_(seed) {}
  // A number from 0 to bound - 1.
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

}  // namespace zuro::test
