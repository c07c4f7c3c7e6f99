// The kit as door authors call it (include/zuro/): the caller's own text shown as typed,
// a line read to a length, and the settings reaching the kit they name.
#include <string>

#include "kit/kit.h"
#include "tests/support/kit_fixture.h"
#include "zuro/kit.h"

namespace zuro::test {
namespace {

class DoorApiTest : public KitTest {};

TEST_F(DoorApiTest, CallersTextRunsNoCode) {
  // What each text shows, for a caller on each kind of terminal: nothing in it acts.
  const struct {
    std::string typed, shown;
  } cases[] = {
      {"`A14:gold", "`A14:gold"},
      {"`C:centred?", "`C:centred?"},          // a write's lead code that would centre
      {"name \x06" "A", "name ^FA"},            // the caller's name
      {"calls \x0b" "A!", "calls ^KA!"},        // the system's calls
      {"run \x18/bin/sh|", "run ^X/bin/sh|"},   // a command
      {"\x1b[2J\x16\x07\x0c\x19 x", "^[[2J^V^G^L^Y x"},  // ANSI, AVATAR
      {"del \x7f", "del ^?"},
      {std::string(200, 'x') + "`C:", std::string(200, 'x') + "`C:"},  // past one buffer
  };
  for (Emulation emulation : {Emulation::Plain, Emulation::Ansi, Emulation::Avatar}) {
    for (const auto& c : cases) {
      StartSession(emulation);
      DoorClrScr();
      TakeWire();
      kit::WriteCallersText(c.typed);
      EXPECT_WIRE(*this, c.shown) << c.typed;
      EXPECT_EQ(Row(1), c.shown.substr(0, 80)) << c.typed;
      // The door's own codes work again after it.
      EXPECT_TRUE(ControlCodeStateOf().BackquoteCodesOn);
      EXPECT_TRUE(ControlCodeStateOf().ControlCodesOn);
    }
  }
}

TEST_F(DoorApiTest, LineReadToItsLength) {
  StartSession(Emulation::Ansi);
  for (char c : std::string("abcdefgh\b\bXYZ\r")) fossil.incoming.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(kit::ReadLine(5), "abcXY");
  // Keys past the length are neither echoed nor kept; the next line has the full length.
  EXPECT_WIRE(*this, "abcde\b \b\b \bXY\r\n");
  for (char c : std::string(130, 'q') + "\r") fossil.incoming.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(kit::ReadLine(200), std::string(126, 'q'));
}

TEST_F(DoorApiTest, SettingsAndHooksReachTheKit) {
  StartSession(Emulation::Ansi);
  kit::SetTimeFrozen(true);
  kit::SetStatusFrozen(true);
  kit::SetHotkeysEnabled(false);
  kit::SetRemoteOff(true);
  kit::SetDoorTitle(std::string(90, 't'));
  kit::SetCodeFileStopKeys("qQ");
  EXPECT_TRUE(TickStateOf().TimeFrozen);
  EXPECT_TRUE(KeyboardStateOf().StatusFrozen);
  EXPECT_FALSE(KeyboardStateOf().HotkeysEnabled);
  EXPECT_TRUE(LinkStateOf().RemoteOff);
  EXPECT_EQ(LifeCycleStateOf().DoorTitle, std::string(80, 't'));
  EXPECT_EQ(DisplayStateOf().CodeFileStopKeys, "qQ");
  static int pressed = 0;
  kit::SetHotkey(kit::kF8, [] { ++pressed; });
  kit::SetHotkey(200, [] { ++pressed; });  // beyond the table: ignored
  ASSERT_NE(KeyboardStateOf().HotkeyTable[kit::kF8], nullptr);
  KeyboardStateOf().HotkeyTable[kit::kF8]();
  EXPECT_EQ(kit::Hotkey(kit::kF8), KeyboardStateOf().HotkeyTable[kit::kF8]);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(kit::Hotkey(200), nullptr);
}

}  // namespace
}  // namespace zuro::test
