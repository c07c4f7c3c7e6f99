// The host's list of languages LANGUAGE.RA, which picks the caller's prompt file.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("LANGUAGE.RA", data, size);
  return 0;
}
