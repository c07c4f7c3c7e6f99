/*
 * Brackets each test with kit resets, nested inside the platform fixture's own set-up and
 * tear-down, and fills session state directly.
 */
#include "tests/support/kit_fixture.h"

#include <string>

#include "kit/kit.h"
#include "kit/session/language.h"
#include "platform/dos_files.h"
#include "tests/support/session_state.h"
#include "tests/support/writable_state.h"
#include "tools/lib/host_tree.h"

namespace zuro::test {

void KitTest::SetUp() {
  PlatformTest::SetUp();
  ResetKit();
}

void KitTest::TearDown() {
  ResetKit();
  PlatformTest::TearDown();
}

void KitTest::OpenEnglishPrompts() {
  const std::string ral = BuildEnglishRal();
  WriteFile("ENGLISH.RAL", ral);
  ASSERT_EQ(DosOpen("C:\\ENGLISH.RAL", DosAccess::Read, DosShare::DenyNone,
                    Writable(LanguageStateOf()).PromptFile),
            0);
  // The file's first two bytes hold the count, low byte first: 0x34 0x12 gives 0x1234.
  Writable(LanguageStateOf()).PromptCount =
      static_cast<uint16_t>(static_cast<uint8_t>(ral[0]) | static_cast<uint8_t>(ral[1]) << 8);
}

void KitTest::StartSession(Emulation emulation, bool local) {
  StartSessionState(emulation != Emulation::Plain, emulation == Emulation::Avatar, local);
  // Drops the calls made by the start itself and marks its bytes as taken; the bytes stay in sent.
  fossil.calls.clear();
  wireTaken = fossil.sent.size();
}

}  // namespace zuro::test
