// The host's time and download limits LIMITS.RA, looked up when the caller's security changes.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("LIMITS.RA", data, size);
  return 0;
}
