// The whole output pipeline (door device, local AVATAR emulation, display codes, the
// link, local ANSI emulation) on the fake driver and the real screen memory, fed with
// whatever a screen file, a node message or a door's text may hold, in writes of any
// size. After every write the window, the cursor and the stages' stores are inside their
// bounds; the status rows, when shown, are the status line's alone. The screen memory is
// a heap block of exactly its size, so a write past it is a sanitizer report.
//
// Input: the text first; the last bytes choose the caller's emulation, the status line,
// a local call, the display codes and the sizes of the writes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "kit/kit.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  const uint8_t splits = in.ConsumeIntegral<uint8_t>();
  const auto emulation = static_cast<fuzz::Emulation>(flags % 3);
  const bool statusLine = flags & 4;
  const bool local = flags & 8;
  fuzz::FreshKit();
  fuzz::StartSession(emulation, local, statusLine);
  SetBackquoteCodesOn(flags & 16);
  SetControlCodesOn(flags & 32);
  // The sysop answers any prompt a code may show.
  fuzz::TestDoubles().keyboard.Type(std::string(4, '\r'));

  const std::string statusRows(reinterpret_cast<const char*>(ScreenMemory()) + 23 * 160, 320);
  std::string text = in.ConsumeRemainingBytesAsString();
  // Writes of a size the input chooses: commands arrive split across writes in real use.
  const size_t piece = splits == 0 ? text.size() + 1 : splits;
  fuzz::RunUntilEnd([&] {
    for (size_t at = 0; at < text.size(); at += piece) {
      Write(std::string_view(text).substr(at, piece));
      fuzz::CheckOutputState(statusLine);
    }
  });
  fuzz::CheckOutputState(statusLine);
  if (statusLine && CallStateOf().SessionStarted) {
    ZURO_FUZZ_CHECK(std::memcmp(ScreenMemory() + 23 * 160, statusRows.data(), 320) == 0,
                    "the output reached the status rows");
  }
  fuzz::Finish();
  return 0;
}
