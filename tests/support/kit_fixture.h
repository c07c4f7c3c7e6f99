// The common test fixture of the kit: the platform's (tests/support/platform_fixture.h)
// with a fresh kit, and a session started as DoorStart leaves it, without host files.
#pragma once

#include "tests/support/platform_fixture.h"

namespace zuro::test {

class KitTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A session as DoorStart leaves it for a caller with this emulation, without any host
  // files: SessionStarted, the device bound, the port open (unless local), the first tick.
  enum class Emulation { Plain, Ansi, Avatar };
  void StartSession(Emulation emulation, bool local = false);
  // The host's English prompt file (the generated one) under the C: root, open as the
  // session's prompt file with its prompt count, as the session start leaves it.
  void OpenEnglishPrompts();
};

}  // namespace zuro::test
