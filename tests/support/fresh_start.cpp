/*
 * Resets in two layers, the platform first, then the kit.
 */
#include "tests/support/fresh_start.h"

#include "kit/kit.h"

namespace zuro::test {

void FreshKitAndPlatform(const Platform& services) {
  FreshPlatform(services);
  ResetKit();
}

}  // namespace zuro::test
