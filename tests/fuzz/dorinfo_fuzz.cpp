// The drop file DORINFO1.DEF, which names the caller's COM port.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("NODE1/DORINFO1.DEF", data, size);
  return 0;
}
