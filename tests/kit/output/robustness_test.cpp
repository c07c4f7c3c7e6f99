// Whatever a display file or a caller's upload holds, the pipeline stays inside the
// screen and its stores: random bytes and malformed commands with random arguments,
// with and without the status line.
#include <cstdint>
#include <string>

#include "kit/kit.h"
#include "kit/output/local_emulation.h"
#include "platform/console.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/support/lcg.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class RobustnessTest : public OutputTest {};

char Byte(uint32_t v) { return static_cast<char>(static_cast<uint8_t>(v)); }

// A piece of hostile output: raw bytes, an ANSI sequence with odd parameters, or an
// AVATAR command with arguments anywhere in 0-255.
std::string Piece(Lcg& rnd) {
  std::string out;
  switch (rnd.Next(4)) {
    case 0:
      for (uint32_t n = rnd.Next(20); n > 0; --n) out += Byte(rnd.Next(256));
      break;
    case 1: {
      out = "\x1B[";
      for (uint32_t n = rnd.Next(130); n > 0; --n) {
        if (rnd.Next(3) == 0)
          out += ';';
        else
          out += std::to_string(rnd.Next(400));
      }
      out += "HfABCDJKLMmsu@Pnhl?x"[rnd.Next(20)];
      break;
    }
    case 2: {
      static const uint8_t kArgs[] = {0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 5, 5, 3, 4, 0};
      uint32_t code = 1 + rnd.Next(14);
      out = {'\x16', Byte(code)};
      for (uint8_t i = 0; i < kArgs[code]; ++i) out += Byte(rnd.Next(256));
      break;
    }
    default: {
      // A pattern repeat of any length, kept to a few repeats so the test stays quick.
      uint32_t len = rnd.Next(256);
      out = {'\x16', '\x19', Byte(len)};
      for (uint32_t i = 0; i < len; ++i) {
        uint32_t b = rnd.Next(256);
        out += Byte(b == 25 || b == 22 ? 'v' : b);
      }
      out += Byte(rnd.Next(4));
      break;
    }
  }
  return out;
}

TEST_F(RobustnessTest, HostileOutputStaysInsideTheScreen) {
  for (bool statusLine : {false, true}) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << (statusLine ? " with status line" : ""));
      Fresh(Emulation::Avatar, [&] {
        if (statusLine) ShowStatusRows();
        // The display codes would act on some of these bytes (waits, hang-up): here only
        // the two emulators are under test.
        SetBackquoteCodesOn(false);
        SetControlCodesOn(false);
      });
      Write("");
      std::string statusRows(reinterpret_cast<const char*>(ScreenMemory()) + 23 * 160, 320);
      Lcg rnd(seed);
      for (int piece = 0; piece < 150; ++piece) {
        Write(Piece(rnd));
        const ConsoleState& con = Console();
        ASSERT_EQ(con.windowLeft, 1);
        ASSERT_EQ(con.windowTop, 1);
        ASSERT_EQ(con.windowRight, 80);
        ASSERT_EQ(con.windowBottom, statusLine ? 23 : 25);
        ASSERT_LE(con.cursorColumn, 79);
        ASSERT_LE(con.cursorRow, statusLine ? 22 : 24);
        ASSERT_LE(LocalEmulationStateOf().AvatarBuf.size(), kAvatarPatternCommandMax);
        ASSERT_LE(LocalEmulationStateOf().paramIndex, kAnsiParameters + 1);
      }
      if (statusLine) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ScreenMemory()) + 23 * 160, 320),
                  statusRows)
            << "the status rows are the status line's alone";
      }
    }
  }
}

}  // namespace
}  // namespace zuro::test
