// A caller's own text (a one-liner, a name) written as door authors write it: whatever
// bytes it holds, the caller's line receives exactly the text with each control byte as a
// caret and its letter, nothing of it acts (no colour, no move, no program, no file), the
// door's own codes are back on afterwards, and the screen's stores stay in their bounds.
//
// Input: the text; the last byte chooses the emulation and the status line.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "kit/kit.h"
#include "tests/fuzz/fuzz_kit.h"
#include "zuro/text.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  const bool statusLine = flags & 4;
  fuzz::FreshKit();
  fuzz::StartSession(static_cast<fuzz::Emulation>(flags % 3), false, statusLine);
  const std::string text = in.ConsumeRemainingBytesAsString();
  std::string expected;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) {
      expected += '^';
      expected += b == 127 ? '?' : static_cast<char>(b + 64);
    } else {
      expected += c;
    }
  }
  const size_t before = fuzz::TestDoubles().fossil.sent.size();
  const size_t programs = fuzz::TestDoubles().programs.runs.size();
  fuzz::RunUntilEnd([&] { kit::WriteCallersText(text); });
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().fossil.sent.substr(before) == expected,
                  "the caller received something else than the text");
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().programs.runs.size() == programs, "a caller's text ran a program");
  ZURO_FUZZ_CHECK(ControlCodeStateOf().BackquoteCodesOn && ControlCodeStateOf().ControlCodesOn,
                  "the door's own codes stayed off");
  fuzz::CheckOutputState(statusLine);
  fuzz::Finish();
  return 0;
}
