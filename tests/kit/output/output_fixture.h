// Shared fixture of the output tests: a started session over the fake driver, a snapshot
// of everything the caller and the sysop see, and a runner that writes a text whole,
// byte by byte and split at every point, each from a fresh session, and demands the
// same outcome every time (codes and sequences arrive split across writes in real use).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "tests/support/kit_fixture.h"

namespace zuro::test {

struct Outcome {
  std::string wire;    // bytes the caller received
  std::string screen;  // the 4000 bytes of screen memory
  uint8_t attr = 0;
  uint8_t lastSent = 0;
  uint8_t x = 0, y = 0;  // cursor within the window
  bool insert = false;
  bool operator==(const Outcome&) const = default;
};

// A readable account of where two outcomes differ.
std::string Difference(const Outcome& expected, const Outcome& actual);

class OutputTest : public KitTest {
 protected:
  using Prepare = std::function<void()>;

  // A fresh kit and driver with a started session of this emulation; prepare (if any)
  // then sets the scene (status line, cursor, screen contents).
  void Fresh(Emulation emulation, const Prepare& prepare = {});
  Outcome Capture();

  // Writes each chunk as one write operation from a fresh session.
  Outcome Run(Emulation emulation, const std::vector<std::string>& chunks,
              const Prepare& prepare = {});
  // Whole, byte by byte, and split in two at every point: all must agree. Returns the
  // outcome of the whole write.
  Outcome RunEverySplit(Emulation emulation, std::string_view text, const Prepare& prepare = {});

  // Puts the status line's window in place as its page would (rows 24 and 25 reserved).
  static void ShowStatusRows();
  // Fills every screen row with a letter of its own, so moves of lines can be seen:
  // row 1 all "A", row 2 all "B" ...
  static void FillRowsWithLetters();
};

std::string Bytes(std::initializer_list<int> values);

}  // namespace zuro::test
