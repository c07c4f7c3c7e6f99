// ROZA.CFG, the door's own configuration: any file gives the values or ends the door
// with a run-time fault (106 for a token that is not a number).
#include <cstdint>
#include <fstream>
#include <string>

#include "door/roza_config.h"
#include "kit/kit.h"
#include "platform/program_end.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshKit();
  {
    std::ofstream out("ROZA.CFG", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (size_t count : {size_t{7}, size_t{8}}) {
    ExitState how;
    if (fuzz::RunUntilEnd([&] { (void)ReadRozaConfig("ROZA.CFG", count); }, &how))
      ZURO_FUZZ_CHECK(how.fault && how.exitCode != 0, "ended without a run-time fault");
  }
  int16_t value = 0;
  (void)ParseConfigNumber(std::string_view(reinterpret_cast<const char*>(data), size), value);
  fuzz::Finish();
  return 0;
}
