// The sysop's keyboard: terminal bytes through the key decoder, with the escape wait
// running out at places the input chooses, then the decoded keys through the kit's poll
// with the sysop's hotkeys on (status pages, security, time, hang-up, line noise).
//
// Input: the terminal's bytes first; the last bytes say where the waits run out.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/hotkeys.h"
#include "kit/kit.h"
#include "platform/keyboard_linux.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t timeoutEvery = in.ConsumeIntegral<uint8_t>();
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  std::string bytes = in.ConsumeRemainingBytesAsString();

  KeyDecoder decoder;
  std::string keys;
  for (size_t i = 0; i < bytes.size(); ++i) {
    decoder.Feed(static_cast<uint8_t>(bytes[i]));
    if (timeoutEvery && i % timeoutEvery == 0 && decoder.Holding()) decoder.Timeout();
    while (decoder.HasKey()) keys.push_back(static_cast<char>(decoder.TakeKey()));
  }
  decoder.Timeout();
  ZURO_FUZZ_CHECK(!decoder.Holding(), "a sequence held after the wait ran out");
  while (decoder.HasKey()) keys.push_back(static_cast<char>(decoder.TakeKey()));
  // An extended key is 0 and its scan code: the keys never end half-way through one.
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == '\0')
      ZURO_FUZZ_CHECK(++i < keys.size(), "an extended key without its scan code");

  if (!(flags & 1)) return 0;
  fuzz::FreshKit();
  fuzz::StartSession(static_cast<fuzz::Emulation>((flags >> 1) % 3), flags & 8, flags & 16);
  BindDefaultHotkeys();
  SetHotkeysEnabled(true);
  fuzz::TestDoubles().keyboard.Type(keys);
  // A sysop asked by a hotkey's prompt, with no keys of the input left, gives up with Esc.
  fuzz::TestDoubles().keyboard.onEmptyRead = [] { fuzz::TestDoubles().keyboard.Type("\x1b"); };
  // The status keys switch pages: the window is the top 23 rows below page 10 only.
  auto statusShown = [] { return StatusPage() >= 1 && StatusPage() < kStatusNone; };
  fuzz::RunUntilEnd([&] {
    for (int polls = 0; polls < 4096 && !fuzz::TestDoubles().keyboard.keys.empty(); ++polls) {
      DoorPoll();
      fuzz::CheckOutputState(statusShown());
    }
  });
  fuzz::CheckOutputState(statusShown());
  fuzz::Finish();
  return 0;
}
