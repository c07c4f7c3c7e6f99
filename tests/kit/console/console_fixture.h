// Shared set-up of the console tests: a started session with the host's status colours
// and a log file, helpers to see a program end, the log's texts, a status row cell by
// cell, and what the kit wrote to standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "platform/console.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {

// Black on light grey for the status rows, bright white on blue for the chat marker.
inline constexpr uint8_t kTestStatusColour = 0x70;
inline constexpr uint8_t kTestChatColour = 0x1F + 0x80;

class ConsoleTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ConfigureHost();
  }

  void ConfigureHost() {
    HostConfigRecord& cfg = Writable(HostConfig());
    Set(cfg, hostcfg::LogFileName, "C:\\ZURO.LOG");
    Set(cfg, hostcfg::StatusForeground, static_cast<uint8_t>(0));
    Set(cfg, hostcfg::StatusBackground, static_cast<uint8_t>(7));
    Set(cfg, hostcfg::HighlightForeground, static_cast<uint8_t>(15));
    Set(cfg, hostcfg::HighlightBackground, static_cast<uint8_t>(1));
  }

  // A started session whose clock has had its first reading.
  void Remote(Emulation emulation = Emulation::Ansi) {
    StartSession(emulation, false);
    DoorTick();
  }
  void Local() {
    StartSession(Emulation::Ansi, true);
    DoorTick();
  }

  // Runs f; the exit code when it ended the program, -1 when it returned.
  template <class F>
  int EndCode(F f) {
    std::optional<ExitState> end = EndOf(f);
    return end ? end->exitCode : -1;
  }

  // The texts of the log lines, without the "> date time RAnn " prefix.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    std::string log = ReadFile("ZURO.LOG");
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      size_t at = 0;
      for (int blanks = 0; blanks < 4 && at != std::string::npos; ++blanks)
        at = line.find(' ', at == 0 ? 0 : at + 1);
      texts.push_back(at == std::string::npos ? line : line.substr(at + 1));
      start = end + 2;
    }
    return texts;
  }

  // Screen row r counted from 0, all 80 characters.
  std::string ScreenRow(int r) const {
    std::string text;
    const uint8_t* mem = ScreenMemory() + r * kScreenColumns * 2;
    for (int c = 0; c < kScreenColumns; ++c) text.push_back(static_cast<char>(mem[c * 2]));
    return text;
  }
  uint8_t Attr(int column, int r) const {
    return ScreenMemory()[r * kScreenColumns * 2 + column * 2 + 1];
  }

  // Expects row r to hold exactly text padded to 80, every cell in attr.
  void ExpectStatusRow(int r, const std::string& text, uint8_t attr = kTestStatusColour) {
    std::string expected = text;
    expected.resize(80, ' ');
    EXPECT_EQ(Visible(ScreenRow(r)), Visible(expected)) << "row " << r;
    for (int c = 0; c < 80; ++c) {
      if (Attr(c, r) != attr) {
        ADD_FAILURE() << "row " << r << " column " << c << " attribute " << int(Attr(c, r));
        break;
      }
    }
  }

  // A text placed at columns: blanks up to each column.
  static std::string At(std::string row, size_t column, const std::string& text) {
    if (row.size() < column) row.resize(column, ' ');
    return row + text;
  }

  ExitInfoRecord& Rec() { return Writable(ExitInfo()); }
  KeyboardState& Keys() { return Writable(KeyboardStateOf()); }
};

// Everything written to standard output while it lives, kept instead of shown.
class StdOutCapture {
 public:
  StdOutCapture() : saved_(StdOut()) {
    Current() = &text_;
    StdOut().inOut = Take;
    StdOut().flush = Take;
  }
  ~StdOutCapture() {
    StdOut() = saved_;
    Current() = nullptr;
  }
  const std::string& Text() const { return text_; }

 private:
  static std::string*& Current() {
    static std::string* current = nullptr;
    return current;
  }
  static int Take(TextStream& s) {
    if (Current()) Current()->append(reinterpret_cast<const char*>(s.buffer.data()), s.bufPos);
    s.bufPos = 0;
    return 0;
  }
  TextStream saved_;
  std::string text_;
};

}  // namespace zuro::test
