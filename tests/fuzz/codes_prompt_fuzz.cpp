// The display codes in the host's language prompts: prompts that name prompts (by
// number, as yes/no, as weekdays, months and date formats), shown through every code
// that names a prompt and read one by one. Every expansion ends, what one code brings in
// is bounded, and nothing is left expanding.
//
// Input: five bytes (date format, sex, the two attribute bytes, the weekday), then lines:
// "P" + three digits + a colour byte + text is a prompt, every other line is written after
// the codes that name prompts.
#include <string>

#include "kit/kit.h"
#include "kit/session/language.h"
#include "platform/text_stream.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tests/support/writable_state.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  fuzz::FreshKit();
  fuzz::StartSession(data[2] & 8 ? fuzz::Emulation::Ansi : fuzz::Emulation::Plain, false, false);
  ExitInfoRecord& r = test::Writable(ExitInfo());
  Set(r, exitinfo::DateFormat, static_cast<uint8_t>(data[0] % 6));
  Set(r, exitinfo::Sex, static_cast<uint8_t>(data[1] % 4));
  Set(r, exitinfo::Attribute, data[2]);
  Set(r, exitinfo::Attribute2, data[3]);
  for (auto field : {exitinfo::LastDate, exitinfo::FirstDate, exitinfo::BirthDate})
    Set(r, field, "03-04-96");
  fuzz::TestDoubles().clock.date.dayOfWeek = static_cast<uint8_t>(data[4] % 7);
  // Whoever waits for Enter gets it at the next poll.
  fuzz::TestDoubles().multitasker.onRelease = [] {
    ++fuzz::TestDoubles().bios.ticks;
    if (fuzz::TestDoubles().keyboard.keys.empty()) fuzz::TestDoubles().keyboard.Type("\r");
  };

  std::string rest;
  const fuzz::PromptTexts prompts = fuzz::ParsePromptLines(
      std::string_view(reinterpret_cast<const char*>(data + 5), size - 5), rest);
  fuzz::UsePrompts(prompts);
  fuzz::RunUntilEnd([&] {
    Write(fuzz::kCodesNamingPrompts);
    for (const auto& [number, prompt] : prompts) {
      const std::string code = std::to_string(1000 + number).substr(1);
      if (number < 1000) Write("\x0B]" + code);
      Write(LangPrompt(number));
      ZURO_FUZZ_CHECK(ControlCodeStateOf().TextsExpanding.empty(),
                      "prompt " + code + " still expanding");
    }
    Write(rest);
  });
  ZURO_FUZZ_CHECK(ControlCodeStateOf().TextsExpanding.empty(), "a sysop's text still expanding");
  // Each prompt is at most 255 characters and each code brings in a bounded number.
  const size_t bound = (prompts.size() + 40 + rest.size()) * 80 * 300 + 4096;
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().fossil.sent.size() < bound,
                  std::to_string(fuzz::TestDoubles().fossil.sent.size()) + " bytes sent");
  fuzz::CheckOutputState(false);
  fuzz::Finish();
  return 0;
}
