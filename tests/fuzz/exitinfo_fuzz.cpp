// The caller's session record EXITINFO.BBS as the host left it, read at the door's start, shown on
// the status pages and written back on the way out.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("NODE1/EXITINFO.BBS", data, size);
  return 0;
}
