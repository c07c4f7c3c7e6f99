#include "platform/random.h"

#include <random>

namespace zuro {

uint64_t RandomNumber() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

}  // namespace zuro
