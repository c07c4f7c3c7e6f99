// A test starts from a fresh kit and platform in one call: whatever an earlier test left
// in the kit's state or in the platform's globals (the services installed, the drive map
// read from ZURO_DRIVES, a stop signal from the host, where the sysop's reports go) is
// gone, as at the start of a door.
#pragma once

#include "platform/platform.h"

namespace zuro::test {

// The kit's state as at program start, these services installed (none by default), the
// drive map read again from ZURO_DRIVES when next used, no stop signal pending, and the
// sysop's reports back on standard error under no program's name.
void FreshKitAndPlatform(const Platform& services = {});
// The same for the platform alone, with the console cleared and the standard streams bound
// to it.
void FreshPlatform(const Platform& services = {});

}  // namespace zuro::test
