// A show as its caller receives it, byte for byte: what comes before the first wait (the
// start: clears and the door's screen), then each step as the ticks it waits and the bytes
// it sends, the closing clear last. The crowd benchmark finds every step in what a caller
// received by these bytes, and the floor program sends the same bytes on the same ticks; a
// small file of this form carries a show from one to the other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zuro::bench {

struct ShowStep {
  uint32_t ticks = 0;  // BIOS ticks waited before the step, as the door's delays count them
  std::string bytes;
};

struct ShowBytes {
  std::string start;
  std::vector<ShowStep> steps;  // the script's steps, then the closing clear
  // Everything from the first step on: a caller's stream must end with exactly this.
  std::string Tail() const {
    std::string t;
    for (const ShowStep& s : steps) t += s.bytes;
    return t;
  }
};

// The file: a count of steps, then the start and each step as ticks, length, bytes, every
// number four bytes little-endian.
inline bool WriteShowFile(const std::string& path, const ShowBytes& show) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  auto number = [&](uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto part = [&](uint32_t ticks, const std::string& bytes) {
    number(ticks);
    number(static_cast<uint32_t>(bytes.size()));
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  };
  number(static_cast<uint32_t>(show.steps.size()));
  part(0, show.start);
  for (const ShowStep& s : show.steps) part(s.ticks, s.bytes);
  return std::fclose(f) == 0;
}

// False for a file that is short or holds lengths past what a show can be (1 MB a part,
// 10000 steps).
inline bool ReadShowFile(const std::string& path, ShowBytes& show) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = true;
  auto number = [&]() -> uint32_t {
    unsigned char b[4] = {};
    if (std::fread(b, 1, 4, f) != 4) ok = false;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  };
  auto part = [&](ShowStep& s) {
    s.ticks = number();
    uint32_t n = number();
    if (!ok || n > (1u << 20)) {
      ok = false;
      return;
    }
    s.bytes.resize(n);
    if (n != 0 && std::fread(s.bytes.data(), 1, n, f) != n) ok = false;
  };
  uint32_t count = number();
  if (ok && count > 10000) ok = false;
  ShowStep start;
  if (ok) part(start);
  show.start = start.bytes;
  show.steps.assign(ok ? count : 0, ShowStep{});
  for (ShowStep& s : show.steps)
    if (ok) part(s);
  std::fclose(f);
  return ok;
}

// The ticks a delay of ms milliseconds waits, as the door's delay counts them.
inline uint32_t DelayTicks(uint16_t ms) { return (static_cast<uint32_t>(ms) + 27u) / 55u; }

}  // namespace zuro::bench
