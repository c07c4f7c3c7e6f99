// The host's modem configuration MODEM.RA, read at the door's start.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("MODEM.RA", data, size);
  return 0;
}
