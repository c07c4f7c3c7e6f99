// The door's own screen, ROZA.ANS, as it comes with the door.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/mail_script.h"
#include "kit/console/status_line.h"
#include "kit/kit.h"
#include "platform/console.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

std::string ShippedScreen() { return ShippedDoorFile("ROZA.ANS"); }

class RozaScreenTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    screen = ShippedScreen();
    ASSERT_FALSE(screen.empty());
    WriteFile("DOOR/ROZA.ANS", screen);
    StartSession(Emulation::Ansi);
    Writable(CallStateOf()).DoorDir = "C:\\DOOR\\";
    ShowStatusLine(8);  // as the door has it: rows 24 and 25 are the sysop's
  }
  std::string screen;
};

TEST_F(RozaScreenTest, FitsTheWindowWithoutScrolling) {
  ShowMailScreen();
  const std::string wire = TakeWire();
  // The clear screen, then the file exactly as it is.
  ASSERT_GE(wire.size(), screen.size());
  EXPECT_EQ(wire.substr(wire.size() - screen.size()), screen);
  // The frame's corners are where they were drawn: nothing has moved up.
  EXPECT_EQ(static_cast<uint8_t>(CharAt(1, 1)), 0xC9);
  EXPECT_EQ(static_cast<uint8_t>(CharAt(79, 1)), 0xBB);
  EXPECT_EQ(static_cast<uint8_t>(CharAt(1, 23)), 0xC8);
  EXPECT_EQ(static_cast<uint8_t>(CharAt(79, 23)), 0xBC);
  EXPECT_EQ(CharAt(80, 23), ' ');
  // The screen leaves the colour as the script expects to find it.
  EXPECT_EQ(Console().TextAttr, 7);
  EXPECT_EQ(TerminalStateOf().LastSentAttr, 7);
}

TEST_F(RozaScreenTest, LeavesThePlacesOfTheTextsFree) {
  ShowMailScreen();
  for (int row : {12, 14})
    for (int column = 34; column <= 62; ++column) {
      EXPECT_EQ(CharAt(column, row), ' ') << column << "," << row;
      EXPECT_EQ(AttrAt(column, row) & 0x70, 0) << column << "," << row;
    }
}

TEST_F(RozaScreenTest, TheShowPlaysInsideTheScreen) {
  ShowMailScreen();
  PlayMailScript(kGotMailScript, MailConfig{20, 12, 20, 14, 11, 14, 10});
  // Typed into the desk window, up to its right-hand side at column 63.
  EXPECT_EQ(Row(14).substr(35, 28), "found some mail to ya!" + std::string(5, ' ') + "\xBA");
  EXPECT_EQ(AttrAt(36, 14), 8);
  EXPECT_EQ(static_cast<uint8_t>(CharAt(1, 1)), 0xC9);  // the line ends did not scroll it
}

}  // namespace
}  // namespace zuro::test
