/*
 * Runs texts through the output code and compares what comes out. A run resets the kit, starts a
 * session, lets the test set its scene, writes the chunks in order and then takes a snapshot. The
 * console, its screen memory and the terminal state are shared by all runs, so each run has to
 * begin with the reset, and a test that reads the screen afterwards sees the last run only.
 */
#include "tests/kit/output/output_fixture.h"

#include <sstream>

#include "kit/session/exit_info.h"
#include "tests/support/writable_state.h"

namespace zuro::test {

// Zero values are kept as bytes of the string, so arguments of 0 survive; 143 becomes the byte
// 0x8F.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Difference(const Outcome& e, const Outcome& a) {
  std::ostringstream out;
  if (e.wire != a.wire)
    out << "wire: expected " << Visible(e.wire) << " got " << Visible(a.wire) << "\n";
  for (int row = 0; row < kScreenRows; ++row) {
    // A row is 80 cells of character and attribute, 160 bytes: index 2 covers bytes 320 to 479 and
    // is reported as row 3.
    std::string_view er = std::string_view(e.screen).substr(static_cast<size_t>(row) * 160, 160);
    std::string_view ar = std::string_view(a.screen).substr(static_cast<size_t>(row) * 160, 160);
    if (er != ar) out << "screen row " << row + 1 << " differs\n";
  }
  if (e.attr != a.attr) out << "attr " << int(e.attr) << " vs " << int(a.attr) << "\n";
  if (e.lastSent != a.lastSent)
    out << "LastSentAttr " << int(e.lastSent) << " vs " << int(a.lastSent) << "\n";
  if (e.x != a.x || e.y != a.y)
    out << "cursor (" << int(e.x) << "," << int(e.y) << ") vs (" << int(a.x) << "," << int(a.y)
        << ")\n";
  if (e.insert != a.insert) out << "insert mode differs\n";
  return out.str();
}

void OutputTest::Fresh(Emulation emulation, const Prepare& prepare) {
  ResetKit();
  fossil = FakeFossil{};
  keyboard.keys.clear();
  wireTaken = 0;
  StartSession(emulation);
  if (prepare) prepare();
  // Drops what the session start and the scene sent, so a snapshot's wire holds only the bytes of
  // the test's own writes.
  TakeWire();
}

Outcome OutputTest::Capture() {
  Outcome o;
  o.wire = TakeWire();
  o.screen.assign(reinterpret_cast<const char*>(ScreenMemory()), kScreenBytes);
  o.attr = Console().TextAttr;
  o.lastSent = TerminalStateOf().LastSentAttr;
  o.x = crt::WhereX();
  o.y = crt::WhereY();
  o.insert = TerminalStateOf().AvatarInsert;
  return o;
}

Outcome OutputTest::Run(Emulation emulation, const std::vector<std::string>& chunks,
                        const Prepare& prepare) {
  Fresh(emulation, prepare);
  for (const auto& chunk : chunks) Write(chunk);
  return Capture();
}

// Prepare runs once per run, so it must give the same scene each time. "abc" takes five runs:
// whole, by bytes, "a" + "bc", "ab" + "c", and whole again.
Outcome OutputTest::RunEverySplit(Emulation emulation, std::string_view text,
                                  const Prepare& prepare) {
  std::string whole(text);
  Outcome expected = Run(emulation, {whole}, prepare);
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  Outcome single = Run(emulation, bytes, prepare);
  EXPECT_TRUE(single == expected) << "byte by byte:\n" << Difference(expected, single);
  for (size_t cut = 1; cut < text.size(); ++cut) {
    Outcome split = Run(emulation, {whole.substr(0, cut), whole.substr(cut)}, prepare);
    EXPECT_TRUE(split == expected) << "split at " << cut << ":\n" << Difference(expected, split);
    if (!(split == expected)) break;  // one account of a fault is enough
  }
  // Leave the scene as the whole write left it, for the caller's own checks.
  Outcome again = Run(emulation, {whole}, prepare);
  EXPECT_TRUE(again == expected) << Difference(expected, again);
  return expected;
}

void OutputTest::ShowStatusRows() {
  Set(Writable(ExitInfo()), exitinfo::StatusLine, static_cast<uint8_t>(1));
  crt::Window(1, 1, 80, 23);
}

void OutputTest::FillRowsWithLetters() {
  uint8_t* mem = ScreenMemory();
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      // The character comes first in a cell, its attribute second; row 25 gets "Y".
      mem[r * 160 + c * 2] = static_cast<uint8_t>('A' + r);
      mem[r * 160 + c * 2 + 1] = 7;
    }
}

}  // namespace zuro::test
