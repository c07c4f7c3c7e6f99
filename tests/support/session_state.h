// A started session as DoorStart leaves it, without any host files: the caller's record
// filled in for a caller of this terminal, SessionStarted, the port open (unless the call
// is local), the door device bound, the idle timer on. Shared by the test fixtures and the
// fuzz targets; needs the platform doubles installed.
#pragma once

namespace zuro::test {

void StartSessionState(bool ansi, bool avatar, bool local);

}  // namespace zuro::test
