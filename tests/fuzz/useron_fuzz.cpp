// USERON.BBS, who is on which line: the door finds its node there and writes its own record back.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("USERON.BBS", data, size);
  return 0;
}
