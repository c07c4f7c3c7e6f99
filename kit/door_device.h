// The door text device: once the session starts it takes the place of standard input and
// output, so every ordinary write reaches the caller and the sysop's screen alike, and
// every line read takes keys from either side. It lies at the top of the kit because its
// loop drives every stage of the output in order: LocalAvatar, InterpretCode, the link,
// LocalAnsi, and after each buffer DoorPoll.
#pragma once

#include <cstdint>

#include "platform/text_stream.h"

namespace zuro {

// Binds both standard streams to the device, saving the console-bound ones first;
// RestoreConsoleStreams (kit/output/local_console.h) gives them back.
void InstallDoorDevice();
bool DoorDeviceInstalled();

// One buffer's worth of output through the pipeline, without the poll that follows it
// in the transfer handler.
void DeviceOutput(TextStream& stream);
// Fills the buffer of standard input with one line typed on either side.
void DeviceLineInput(TextStream& stream);

}  // namespace zuro
