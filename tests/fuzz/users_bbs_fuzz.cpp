// The host's user file USERS.BBS, whose size the display code for the number of users
// (Ctrl-K H) reads on a screen shown after the door's start.
#include "tests/fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuro::fuzz::RunStartWithHostFile("MSGBASE/USERS.BBS", data, size,
                                   "\x0b"
                                   "H users\r\n");
  return 0;
}
