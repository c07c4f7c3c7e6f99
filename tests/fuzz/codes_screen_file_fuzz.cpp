// The display codes in a screen file, as the display-file engine shows it: whatever a
// sysop's screen holds, with a second file it may name (which may name the first again).
// Afterwards the display is over (no stop keys left, no display active), no sysop's text
// is still being expanded, and the output stages are within their bounds.
//
// Input: one byte of choices (emulation, status line, pausing, stop keys, commands in
// text, the caller's clear-screen flag), then SCREEN.ASC, then after the first two NULs
// INNER.ASC.
#include <filesystem>
#include <string>

#include "kit/display/display_file.h"
#include "kit/kit.h"
#include "kit/session/host_config.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tests/support/writable_state.h"

using namespace zuro;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view files(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = files.find(std::string_view("\0\0", 2));
  const std::string_view screen = files.substr(0, split);
  const std::string_view inner =
      split == std::string_view::npos ? std::string_view() : files.substr(split + 2);

  fuzz::FreshKit();
  const bool statusLine = flags & 4;
  fuzz::StartSession(static_cast<fuzz::Emulation>(flags % 3), false, statusLine);
  Set(test::Writable(HostConfig()), hostcfg::CommandsInText, (flags & 16) != 0);
  Set(test::Writable(ExitInfo()), exitinfo::ScreenLength,
      static_cast<uint16_t>(flags & 32 ? 2 : 24));
  // Whoever waits for Enter gets it at the next poll.
  fuzz::TestDoubles().multitasker.onRelease = [] {
    ++fuzz::TestDoubles().bios.ticks;
    if (fuzz::TestDoubles().keyboard.keys.empty()) fuzz::TestDoubles().keyboard.Type("\r");
  };
  for (auto [name, text] : {std::pair{"SCREEN.ASC", screen}, std::pair{"INNER.ASC", inner}}) {
    FILE* f = std::fopen((fs::current_path() / name).c_str(), "wb");
    if (!f) fuzz::Fail("cannot write the screen files");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  fuzz::RunUntilEnd([&] {
    DisplayFile("C:\\SCREEN.ASC", flags & 64 ? "sS" : "", (flags & 8) != 0);
    fuzz::CheckOutputState(statusLine);
    ZURO_FUZZ_CHECK(!DisplayStateOf().DisplayActive, "the display is still active");
    ZURO_FUZZ_CHECK(KeyboardStateOf().StopKeys.empty(), "stop keys left installed");
  });
  ZURO_FUZZ_CHECK(ControlCodeStateOf().TextsExpanding.empty(), "a sysop's text still expanding");
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().programs.runs.size() <= size,
                  "more programs than the file names");
  fuzz::Finish();
  return 0;
}
