// The sysop's console as the local emulation writes on it. Once the door device is bound,
// standard output leads into the pipeline; the console-bound streams saved at that moment
// stay usable, and what LocalAnsi and LocalAvatar show goes there.
#pragma once

#include <string_view>

#include "platform/text_stream.h"

namespace zuro {

struct LocalConsoleState {
  // The console-bound streams as they were when the device was bound.
  TextStream SavedInput;
  TextStream SavedOutput;
  bool Saved = false;
  // Known to take the emulators' text straight onto the console (see WriteLocal): the
  // saved output is the console's own stream holding nothing, or takes no output. Once
  // true it stays so until the streams are saved again, since nothing then writes into
  // the copy. False only means "ask the stream".
  bool Straight = true;
};

// The state of this module, owned here; a fresh kit resets it.
const LocalConsoleState& LocalConsoleStateOf();

// Copies the console-bound standard streams aside, once: saved a second time, the copy
// would be the device itself and the emulators would write into the pipeline they are
// part of.
void SaveConsoleStreams();
// Gives standard input and output back to the console; false when nothing was saved.
bool RestoreConsoleStreams();
bool ConsoleStreamsSaved();

// Writes one character on the local console stream (the saved output).
void WriteLocal(char ch);
// The same for a run of plain text, in one sweep where the stream is the console's own.
void WriteLocalText(std::string_view text);

}  // namespace zuro
