// The door text device: once the session starts it takes the place of standard input and
// output, so every ordinary write reaches the caller and the sysop's screen alike, and
// every line read takes keys from either side. Each character passes LocalAvatar,
// InterpretCode, the link and LocalAnsi; after each buffer the kit polls.
#pragma once

#include <string_view>

#include "platform/text_stream.h"

namespace zuro {

struct DoorDeviceState {
  // The console-bound streams as they were when the device was bound. The saved output
  // stream stays usable: the local emulators write on it.
  TextStream SavedInput;
  TextStream SavedOutput;
  bool Installed = false;
  // How many device outputs are running, one inside the other: a stage that writes from
  // inside the pipeline is one deeper.
  uint16_t OutputDepth = 0;
};

void InstallDoorDevice();
// Gives standard input and output back to the console (the exit handler's last word).
void RestoreConsoleStreams();
void DeviceOutput(TextStream& stream);
uint16_t DeviceOutputDepth();
void DeviceLineInput(TextStream& stream);
// Writes one character on the local console stream (the saved output).
void WriteLocal(char ch);
// The same for a run of plain text, in one sweep where the stream is the console's own.
void WriteLocalText(std::string_view text);

}  // namespace zuro
