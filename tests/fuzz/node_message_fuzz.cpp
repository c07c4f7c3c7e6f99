// A message another node left for this one (NODE1.RA), shown at the first clear screen: remote
// input, written by other nodes' callers. Whatever it holds, the call ends as any other
// and the message is gone: it is never shown at the next call.
#include <filesystem>

#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("NODE1.RA", data, size);
  ZURO_FUZZ_CHECK(!std::filesystem::exists(zuro::fuzz::Node().root / "NODE1.RA"),
                  "the message is left for the next call");
  return 0;
}
