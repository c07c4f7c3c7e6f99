// A message another node left for this one (NODE1.RA), shown at the first clear screen: remote
// input, written by other nodes' callers.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("NODE1.RA", data, size);
  return 0;
}
