#include "kit/output/door_device.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void InstallDoorDevice() {}
void RestoreConsoleStreams() {}
void DeviceOutput(TextStream&) {}
void DeviceLineInput(TextStream&) {}
void WriteLocal(char) {}

}  // namespace zuro
