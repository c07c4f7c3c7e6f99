// The caller's input side: a raw telnet line through the telnet filter (split anywhere,
// always the same result, never longer than what came in), then the remote key
// translation and the door's key and line input over the fake driver.
//
// Input: the caller's bytes first; the last bytes choose telnet, the split, and whether
// the door reads keys or lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "kit/console/keyboard_poll.h"
#include "kit/kit.h"
#include "platform/fossil_telnet.h"
#include "platform/text_stream.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

namespace {

std::string Filter(const std::string& line, size_t piece) {
  TelnetInputFilter filter;
  std::string out;
  for (size_t at = 0; at < line.size(); at += piece) {
    std::string part = line.substr(at, piece);
    std::vector<uint8_t> buf(part.begin(), part.end());
    size_t kept = filter.Filter(buf.data(), buf.size(), buf.data());
    ZURO_FUZZ_CHECK(kept <= part.size(), "the telnet filter made bytes");
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  const uint8_t split = in.ConsumeIntegral<uint8_t>();
  std::string line = in.ConsumeRemainingBytesAsString();

  std::string bytes = line;
  if (flags & 1) {
    bytes = Filter(line, line.size() + 1);
    std::string split1 = Filter(line, 1);
    ZURO_FUZZ_CHECK(split1 == bytes, "byte by byte the telnet filter gives other bytes");
    if (split > 1)
      ZURO_FUZZ_CHECK(Filter(line, split) == bytes, "a split changes the telnet filter's result");
  }

  fuzz::FreshKit();
  fuzz::StartSession(static_cast<fuzz::Emulation>((flags >> 1) % 3), false, flags & 8);
  fuzz::TestDoubles().fossil.Send(bytes);
  // A caller who has sent everything and sees the door wait presses Enter after about two
  // seconds, so an input that ends inside a key or a line costs no more than that.
  fuzz::TestDoubles().multitasker.onRelease = [idle = 0]() mutable {
    auto& d = fuzz::TestDoubles();
    ++d.bios.ticks;
    idle = d.fossil.incoming.empty() ? idle + 1 : 0;
    if (idle > 36) {
      d.fossil.Send("\r");
      idle = 0;
    }
  };
  fuzz::RunUntilEnd([&] {
    // Until the caller's bytes are used up; a key still on its way ends the loop as a
    // caller's silence would, through the clock.
    for (int reads = 0; reads < 4096 && (!fuzz::TestDoubles().fossil.incoming.empty() ||
                                         !KeyboardStateOf().RemoteKeys.empty());
         ++reads) {
      if (flags & 16) {
        std::string got = ReadLn();
        ZURO_FUZZ_CHECK(got.size() <= 255, "a line of " + std::to_string(got.size()));
      } else {
        (void)DoorReadKey();
      }
      fuzz::CheckOutputState(flags & 8);
    }
  });
  fuzz::CheckOutputState(flags & 8);
  fuzz::Finish();
  return 0;
}
