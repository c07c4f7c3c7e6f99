/*
 * Runs a macro text as a display file or as a program. A HotkeyFn takes no argument, so each key
 * gets its own MacroHandler with the number built in, and SendMacro reads the text afresh at each
 * press.
 */
#include "kit/console/macros.h"

#include <array>
#include <string>
#include <utility>

#include "kit/console/external_programs.h"
#include "kit/display/display_file.h"
#include "kit/output/screen_control.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/util/strings.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

constexpr uint16_t kMacroPrompt = 473;

template <uint8_t Number>
void MacroHandler() {
  SendMacro(Number);
}

template <size_t... I>
constexpr std::array<HotkeyFn, sizeof...(I)> MakeHandlers(std::index_sequence<I...>) {
  // Indexes start at 0 and macros at 1: slot 0 holds MacroHandler<1>, and MacroKey(10) returns
  // slot 9.
  return {MacroHandler<static_cast<uint8_t>(I + 1)>...};
}

constexpr std::array<HotkeyFn, 10> kMacroHandlers = MakeHandlers(std::make_index_sequence<10>{});

}  // namespace

void SendMacro(uint8_t k) {
  if (k < 1 || k > 10) return;
  std::string macro = TrimBlanks(Get(HostConfig(), hostcfg::Macro(k)));
  if (macro.empty() || macro[0] == '?') return;
  if (macro[0] == '#') {
    DisplayFile(std::string_view(macro).substr(1), "sS", true);
    return;
  }
  DoorClrScr();
  WriteLn(LangPrompt(kMacroPrompt));
  RunProgram(macro);
}

HotkeyFn MacroKey(uint8_t k) { return k >= 1 && k <= 10 ? kMacroHandlers[k - 1] : nullptr; }

}  // namespace zuro
