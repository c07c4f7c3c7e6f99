// What the local emulation writes on the sysop's console: straight onto it while the
// saved stream is the console's own, through the saved stream otherwise.
#include <string>
#include <vector>

#include "kit/door_device.h"
#include "kit/output/local_console.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "tests/kit/output/output_fixture.h"

namespace zuro::test {
namespace {

class LocalConsoleTest : public OutputTest {};

std::string& Captured() {
  static std::string captured;
  return captured;
}

int CaptureBytes(TextStream& s) {
  Captured().append(reinterpret_cast<const char*>(s.buffer.data()), s.bufPos);
  s.bufPos = 0;
  return 0;
}

TEST_F(LocalConsoleTest, TextUpToAnEscapeIsTheTextBeforeIt) {
  const std::vector<std::string> texts = {
      "ab\x1B[31mcd",     "\x1B[0m",    "",
      "no sequence here", "x\r\ny\x1B", std::string(200, '\xDB') + "\x1B",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const size_t before = std::min(text.find('\x1B'), text.size());
    // The console's own stream: what WriteLocalText of the same characters shows.
    std::string expected;
    for (int toEscape = 0; toEscape < 2; ++toEscape) {
      Fresh(Emulation::Ansi);
      if (toEscape) {
        EXPECT_EQ(WriteLocalTextToEscape(text), before);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes),
                  expected);
      } else {
        WriteLocalText(std::string_view(text).substr(0, before));
        expected.assign(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes);
      }
    }
    // A stream of another device saved in its place: it is given the same characters.
    Fresh(Emulation::Ansi);
    RestoreConsoleStreams();
    StdOut().inOut = CaptureBytes;
    StdOut().flush = CaptureBytes;
    InstallDoorDevice();
    Captured().clear();
    EXPECT_EQ(WriteLocalTextToEscape(text), before);
    EXPECT_EQ(Captured(), text.substr(0, before));
  }
}

}  // namespace
}  // namespace zuro::test
