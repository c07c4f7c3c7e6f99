// The message base's summary MSGINFO.BBS, read by the display codes that show the number
// of messages (Ctrl-K C, D, E) on a screen shown after the door's start.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("MSGBASE/MSGINFO.BBS", data, size,
                                   "\x0b"
                                   "C \x0b"
                                   "D \x0b"
                                   "E\r\n");
  return 0;
}
