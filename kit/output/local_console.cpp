#include "kit/output/local_console.h"

#include "kit/util/module_state.h"
#include "platform/console.h"
#include "platform/every_step.h"

namespace zuro {

namespace {

ModuleState<LocalConsoleState> ownLocalConsoleState;

LocalConsoleState& OwnLocalConsole() { return *ownLocalConsoleState; }

// Whether the emulators' text goes straight onto the console rather than through the
// saved stream: the console's own stream with nothing held would only do the same, and
// a stream that takes no output leaves the console the only place for it.
bool StraightToConsole(const TextStream& console) {
  return IsPlainConsoleOutput(console) || console.mode != StreamMode::Output || !console.flush;
}

// WriteLocalText where the saved stream must be asked.
[[gnu::noinline]] void WriteLocalTextAsked(std::string_view text) {
  TextStream& console = OwnLocalConsole().SavedOutput;
  if (StraightToConsole(console))
    crt::WriteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  else
    for (char c : text) WriteTo(console, c);
}

}  // namespace

const LocalConsoleState& LocalConsoleStateOf() { return ownLocalConsoleState.View(); }

void SaveConsoleStreams() {
  LocalConsoleState& console = OwnLocalConsole();
  if (console.Saved) return;
  console.SavedInput = StdIn();
  console.SavedOutput = StdOut();
  console.Saved = true;
  console.Straight = StraightToConsole(console.SavedOutput);
}

bool RestoreConsoleStreams() {
  LocalConsoleState& console = OwnLocalConsole();
  if (!console.Saved) return false;
  StdIn() = console.SavedInput;
  StdOut() = console.SavedOutput;
  console.Saved = false;
  return true;
}

bool ConsoleStreamsSaved() { return OwnLocalConsole().Saved; }

void WriteLocal(char ch) {
  LocalConsoleState& state = OwnLocalConsole();
  if (state.Straight || StraightToConsole(state.SavedOutput))
    crt::WriteChar(static_cast<uint8_t>(ch));
  else
    WriteTo(state.SavedOutput, ch);
}

ZURO_EVERY_STEP void WriteLocalText(std::string_view text) {
  // Called for every run of text between two sequences, most of them one or two
  // characters long: the known case costs one test.
  if (OwnLocalConsole().Straight) {
    crt::WriteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return;
  }
  WriteLocalTextAsked(text);
}

}  // namespace zuro
