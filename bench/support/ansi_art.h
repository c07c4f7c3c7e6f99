// BBS art for the benchmarks, generated the same way on every run: a plain kind, and one
// as dense as the art of the scene's packs.
#pragma once

#include <algorithm>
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

// Art as the scene's drawing programs save it: one drawing taller than the screen, most
// rows 80 columns wide, drawn in short runs of shading and half blocks, nearly every run
// in a colour of its own (bright and background colours given in full, often with a reset
// first), gaps jumped with a cursor move right rather than blanks, a few words. About 118 escape sequences in every KB, as
// in the art packs, against some 55 in GenerateAnsiScreens.
inline std::string GenerateRealisticArt(size_t size) {
  static const uint8_t kShades[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE, 0xF9};
  static const char* kWords[] = {"iCE", "ACiD", "bbs", "node", "mail", "dL", "ul", "sysop"};
  Lcg rnd;
  std::string out;
  out.reserve(size + 4096);
  // One long drawing, as an art pack's files are: taller than the screen, so it scrolls.
  out += "\x1B[0m\x1B[2J\x1B[1;1H";
  while (out.size() < size) {
    // Most rows fill all 80 columns and wrap by themselves; the others end early with a
    // line end.
    const bool full = rnd.Next(3) != 0;
    const int width = full ? 80 : 60 + static_cast<int>(rnd.Next(20));
    int column = 1;
    while (column <= width) {
      const uint32_t pick = rnd.Next(100);
      if (pick < 76) {  // a colour, then a short run in it
        out += "\x1B[";
        const uint32_t form = rnd.Next(4);
        if (form == 0) out += "0;";
        if (form <= 1) out += rnd.Next(2) == 0 ? "1;" : "";
        out += std::to_string(30 + rnd.Next(8));
        if (form == 1 || form == 2) out += ";" + std::to_string(40 + rnd.Next(8));
        out += 'm';
      } else if (pick < 88) {  // a gap jumped over
        const int n = 1 + static_cast<int>(rnd.Next(std::min(9, width + 1 - column)));
        out += "\x1B[" + std::to_string(n) + "C";
        column += n;
        continue;
      } else if (pick < 91) {  // a word of the logo or the menu
        std::string_view word = kWords[rnd.Next(sizeof kWords / sizeof *kWords)];
        const size_t n = std::min<size_t>(word.size(), static_cast<size_t>(width + 1 - column));
        out.append(word.substr(0, n));
        column += static_cast<int>(n);
        continue;
      }
      const int n = std::min(rnd.Next(3) == 0 ? 2 : 1, width + 1 - column);
      out.append(static_cast<size_t>(n), static_cast<char>(kShades[rnd.Next(sizeof kShades)]));
      column += n;
    }
    if (!full) out += "\x1B[0m\r\n";
  }
  return out;
}

// ANSI escape sequences per 1000 bytes of art.
inline double EscapesPerKb(std::string_view art) {
  size_t escapes = 0;
  for (char c : art) escapes += c == '\x1B';
  return art.empty() ? 0 : 1000.0 * static_cast<double>(escapes) / static_cast<double>(art.size());
}

}  // namespace zuro::bench
