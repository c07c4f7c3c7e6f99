// The door text device: once the session starts it takes the place of standard input and
// output, so every ordinary write reaches the caller and the sysop's screen alike, and
// every line read takes keys from either side. Each character passes LocalAvatar,
// InterpretCode, the link and LocalAnsi; after each buffer the kit polls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_stream.h"

namespace zuro {

// What the device needs of the keyboard, which lies above it: the poll after every
// buffer, the keys a typed line is read from, and the caller's stop keys. The console
// installs these (InstallConsoleHooks); until it does, the device polls nothing, a line
// read ends at once and nothing stops the output.
struct DeviceInputHooks {
  bool (*poll)() = nullptr;
  char (*readKey)() = nullptr;
  // Whether stop keys are set at all, and then whether the output is stopped now.
  bool (*stopKeysSet)() = nullptr;
  bool (*outputStopped)() = nullptr;
};

// The display codes' stage of the pipeline, between LocalAvatar and the caller, which
// lies above it too. The display codes install it (InstallDisplayHooks); until they do,
// every character passes on as it is.
struct DeviceCodeHooks {
  // One character in, the text that takes its place.
  std::string (*interpret)(char ch) = nullptr;
  // How many characters from the front the stage would hand straight back.
  size_t (*passingRun)(const char* text, size_t size) = nullptr;
  // What a line shows on the caller's screen, its codes taken out, for centring it.
  std::string (*shownText)(std::string_view line) = nullptr;
};

struct DoorDeviceState {
  // The console-bound streams as they were when the device was bound. The saved output
  // stream stays usable: the local emulators write on it.
  TextStream SavedInput;
  TextStream SavedOutput;
  bool Installed = false;
  // How many device outputs are running, one inside the other: a stage that writes from
  // inside the pipeline is one deeper.
  uint16_t OutputDepth = 0;
  DeviceInputHooks input;
  DeviceCodeHooks codes;
};

// The state of this module, owned here; a fresh kit resets it.
DoorDeviceState& DoorDeviceStateOf();

void InstallDeviceInputHooks(const DeviceInputHooks& hooks);
void InstallDeviceCodeHooks(const DeviceCodeHooks& hooks);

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
