// BBS art for the benchmarks, generated the same way on every run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/lcg.h"

namespace zuro::bench {

// The tests' fixed generator, so every run draws the same art.
using test::Lcg;

// Screens of BBS art until the text reaches `size` bytes: each screen is cleared and
// then drawn as runs of blocks and words in changing colours, with absolute and
// relative cursor moves and line ends, as a drawing program saves it.
inline std::string GenerateAnsiScreens(size_t size) {
  static const char* kWords[] = {"Welcome", "to",    "the",  "BBS",    "mail",   "files",
                                 "doors",   "sysop", "node", "caller", "online", "message"};
  static const uint8_t kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xC4, 0xCD};
  Lcg rnd;
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    out += "\x1B[0m\x1B[2J\x1B[H";
    for (int row = 1; row <= 24 && out.size() < size; ++row) {
      int column = 1;
      while (column < 78) {
        switch (rnd.Next(6)) {
          case 0: {  // colour change
            out += "\x1B[";
            if (rnd.Next(3) == 0) out += "0;";
            if (rnd.Next(2) == 0) out += "1;";
            out += std::to_string(30 + rnd.Next(8));
            if (rnd.Next(2) == 0) {
              out += ';';
              out += std::to_string(40 + rnd.Next(8));
            }
            out += "m";
            break;
          }
          case 1: {  // a relative move right
            int step = 1 + static_cast<int>(rnd.Next(4));
            out += "\x1B[";
            out += std::to_string(step);
            out += 'C';
            column += step;
            break;
          }
          case 2:
          case 3: {  // a run of blocks
            int n = 2 + static_cast<int>(rnd.Next(12));
            uint8_t block = kBlocks[rnd.Next(sizeof kBlocks)];
            out.append(static_cast<size_t>(n), static_cast<char>(block));
            column += n;
            break;
          }
          default: {  // a word and a blank
            std::string_view word = kWords[rnd.Next(sizeof kWords / sizeof *kWords)];
            out += word;
            out += ' ';
            column += static_cast<int>(word.size()) + 1;
            break;
          }
        }
      }
      // Every few rows an absolute position, as saved art often starts its rows.
      if (rnd.Next(4) == 0) {
        out += "\x1B[";
        out += std::to_string(row + 1);
        out += ";1H";
      } else {
        out += "\r\n";
      }
    }
  }
  return out;
}

}  // namespace zuro::bench
