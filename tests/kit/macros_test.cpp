// The sysop's function-key macros: what each kind of macro text does, on the keys Alt-F1
// to Alt-F10.
#include "kit/macros.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/console/external_programs.h"
#include "kit/hotkeys.h"
#include "kit/util/strings.h"
#include "tests/kit/console/console_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class MacrosTest : public ConsoleTest {
 protected:
  // The base set-up must come first, and TakeWire last: it throws away what starting the session
  // sent, so each test reads only its own macro's output.
  void SetUp() override {
    ConsoleTest::SetUp();
    BindDefaultHotkeys();
    StartSession(Emulation::Ansi);
    DoorTick();
    std::filesystem::create_directories(Native("NODE1"));
    Writable(CallStateOf()).StartDirAsFound = "C:\\NODE1";
    Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
    Writable(HostConfigStateOf()).HostFound = true;
    WriteFile("NODE1/EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    Set(Writable(HostConfig()), hostcfg::TextFilesDir, "C:\\TXT");
    TakeWire();
  }
  void Macro(uint8_t k, const std::string& text) {
    Set(Writable(HostConfig()), hostcfg::Macro(k), text);
  }
  void PressAltF(uint8_t k) {
    // Alt-F1 to Alt-F10 have the extended codes 68h to 71h, so k = 1 gives 67h + 1 = 68h. The key
    // is acted on in DoorPoll, not when it is typed.
    keyboard.TypeExtended(static_cast<uint8_t>(0x67 + k));
    DoorPoll();
  }
};

TEST_F(MacrosTest, BlankAndQuestionMarkMacrosDoNothing) {
  // Blanks before the "?" are skipped, and the "?" wins over a "#" or a program name after it.
  for (const char* text : {"", "      ", " \t ", "?", "  ?GAME.EXE", "?#NEWS"}) {
    SCOPED_TRACE(text);
    Macro(3, text);
    // Raw screen memory is compared, so a change that Row would not show is caught too.
    std::string screen(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes);
    PressAltF(3);
    EXPECT_TRUE(programs.runs.empty());
    EXPECT_EQ(TakeWire(), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes), screen);
  }
}

TEST_F(MacrosTest, AHashShowsTheScreenAndSStopsIt) {
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += "News line " + PadLeftWith(LongToStr(i), 2, '0') + "\r\n";
  WriteFile("TXT/NEWS.ANS", lines);
  WriteFile("TXT/NEWS.ASC", "plain news\r\n");
  Macro(1, "  #NEWS ");
  PressAltF(1);
  EXPECT_EQ(TakeWire(), lines);  // the caller's emulation picked the file
  EXPECT_TRUE(programs.runs.empty());
  EXPECT_EQ(Keys().StopKeys, "");  // the handler's stop keys went with it

  for (char stop : {'s', 'S'}) {
    SCOPED_TRACE(stop);
    // The caller presses the key once the screen has started coming.
    size_t base = fossil.sent.size();
    bool pressed = false;
    fossil.onStatus = [&] {
      if (!pressed && fossil.sent.size() > base + 20) {
        fossil.Send(std::string(1, stop));
        pressed = true;
      }
    };
    PressAltF(1);
    // The hook holds references to `base` and `pressed`, which end with this pass of the loop, so
    // it must be gone before then.
    fossil.onStatus = nullptr;
    EXPECT_TRUE(pressed);
    std::string seen = TakeWire();
    EXPECT_NE(seen.find("News line 01"), std::string::npos);
    EXPECT_EQ(seen.find("News line 20"), std::string::npos);
    // The stop key was used up by the display and is not left for the door to read.
    EXPECT_TRUE(fossil.incoming.empty());
  }
}

TEST_F(MacrosTest, ACommandClearsTheScreensWritesThePromptAndRuns) {
  setenv("COMSPEC", "/bin/sh", 1);
  // "*C" is replaced by the program COMSPEC names, and the rest is split at blanks into its
  // arguments; the blanks at both ends are dropped.
  Macro(10, "  *C /C DIR ");
  Write("something on the screen");
  TakeWire();
  std::string wireAtRun;
  // Taking the wire at the moment of the run proves that the clearing and the prompt went out
  // before the program started.
  programs.onRun = [&](const FakeProgramRunner::Started&) { wireAtRun = TakeWire(); };
  PressAltF(10);
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0].path, "/bin/sh");
  EXPECT_EQ(programs.runs[0].arguments, (std::vector<std::string>{"/C", "DIR"}));
  // Cleared on both sides, then prompt 473 (no language file: an empty line).
  EXPECT_EQ(Visible(wireAtRun), Visible(":\b \b\x1b[0;36m\x1b[2J\x1b[H\r\n"));
  EXPECT_EQ(Row(1), "");
  unsetenv("COMSPEC");
}

TEST_F(MacrosTest, EachKeyRunsItsOwnMacro) {
  // All ten are set before the first press, so a key that picked a neighbour's slot would run a
  // program with the wrong number.
  for (uint8_t k = 1; k <= 10; ++k) Macro(k, "PROG" + LongToStr(k) + ".EXE");
  for (uint8_t k = 1; k <= 10; ++k) {
    PressAltF(k);
    ASSERT_EQ(programs.runs.size(), k);
    EXPECT_EQ(std::filesystem::path(programs.runs.back().path).filename(),
              "PROG" + LongToStr(k) + ".EXE");
  }
  // Numbers outside 1 to 10 are no macro.
  SendMacro(0);
  SendMacro(11);
  EXPECT_EQ(programs.runs.size(), 10u);
  EXPECT_EQ(MacroKey(0), nullptr);
  EXPECT_EQ(MacroKey(11), nullptr);
}

TEST_F(MacrosTest, WithHotkeysOffTheDoorGetsTheKey) {
  Macro(1, "PROG.EXE");
  Keys().HotkeysEnabled = false;
  PressAltF(1);
  EXPECT_TRUE(programs.runs.empty());
  // An extended key reaches the door as two reads, a zero and then its code, here 68h for Alt-F1.
  EXPECT_EQ(DoorReadKey(), '\0');
  EXPECT_EQ(DoorReadKey(), '\x68');
}

}  // namespace
}  // namespace zuro::test
