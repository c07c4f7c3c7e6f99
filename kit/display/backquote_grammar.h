// The characters of a backquote display code, in one place: the interpreter collects
// codes by them, and whatever measures what a text shows on the caller's screen (the
// centring of a line, the erasing of the more prompt) drops codes by them.
//
// A code is a backquote, a code letter, parameter characters and a colon: "`A14:",
// "`G+2,-1:", "`S:". Letters and parameters may come in either case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuro::backquote {

inline constexpr char kLead = '`';
inline constexpr char kEnd = ':';
// Longest code the interpreter collects, backquote and colon included.
inline constexpr size_t kMaxCode = 10;

enum : uint8_t {
  kLetter = 1,     // A to H, L, S, X, Y: what a code does
  kParameter = 2,  // digits, "+", "-", ",": its numbers
  kColon = 4,      // ends it
  kBackquote = 8,  // begins it
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (char c : std::string_view("ABCDEFGHLSXY")) {
    t[static_cast<uint8_t>(c)] = kLetter;
    t[static_cast<uint8_t>(c - 'A' + 'a')] = kLetter;
  }
  for (char c : std::string_view("0123456789+-,")) t[static_cast<uint8_t>(c)] = kParameter;
  t[static_cast<uint8_t>(kEnd)] = kColon;
  t[static_cast<uint8_t>(kLead)] = kBackquote;
  return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

constexpr uint8_t ClassOf(char c) { return kClasses[static_cast<uint8_t>(c)]; }
constexpr bool IsLetter(char c) { return ClassOf(c) & kLetter; }
// What may stand after the letter of a code that is still being read.
constexpr bool IsParameterOrColon(char c) { return ClassOf(c) & (kParameter | kColon); }
// What a code being collected may take in at all; anything else ends it as text.
constexpr bool IsCollected(char c) { return ClassOf(c) != 0; }
// Letters and parameters: the body of a code between the backquote and the colon.
constexpr bool IsBody(char c) { return ClassOf(c) & (kLetter | kParameter); }

// The position after the code that begins at text[at] (a backquote), for measures of
// shown text: the backquote, every body character after it and one colon that follows.
constexpr size_t SkipCode(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && IsBody(text[end])) ++end;
  if (end < text.size() && text[end] == kEnd) ++end;
  return end;
}

// The text with every code taken out, as a measure sees it.
inline std::string WithoutCodes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == kLead) {
      i = SkipCode(text, i);
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace zuro::backquote
