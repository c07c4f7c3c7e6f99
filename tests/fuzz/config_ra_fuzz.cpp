// The host's configuration CONFIG.RA: directories, the log, multi-line, status colours; read at the
// door's start.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("CONFIG.RA", data, size);
  return 0;
}
