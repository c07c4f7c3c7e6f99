// The host's group files FGROUPS.RA and MGROUPS.RA, read by the display codes that show
// the caller's file and message group (Ctrl-F #, Ctrl-F )). The input's first two bytes
// are the caller's group number, the rest the file (used for both).
#include <cstring>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tests/support/writable_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t group = 1;
  if (size >= 2) {
    group = static_cast<uint16_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
  }
  auto setGroup = [group] {
    zuro::Set(zuro::test::Writable(zuro::ExitInfo()), zuro::exitinfo::FileGroup, group);
    zuro::Set(zuro::test::Writable(zuro::ExitInfo()), zuro::exitinfo::MsgGroup, group);
  };
  zuro::fuzz::RunStartWithHostFile("FGROUPS.RA", data, size, "\x06#\r\n", setGroup);
  zuro::fuzz::RunStartWithHostFile("MGROUPS.RA", data, size, "\x06)\r\n", setGroup);
  return 0;
}
