// The caller's prompt file (.RAL): prompt count, stored pointers, coloured texts.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("ENGLISH.RAL", data, size);
  return 0;
}
