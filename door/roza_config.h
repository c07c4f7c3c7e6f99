// ROZA.CFG: the door's own configuration, one number per line in the door's directory:
// where the two texts go and in which colours.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos_files.h"

namespace zuro {

inline constexpr size_t kMaxConfigValues = 8;
inline constexpr size_t kMaxConfigToken = 32;

// The values as they stand in the file, line by line; values the file does not hold are 0.
using ConfigValues = std::array<int16_t, kMaxConfigValues>;

// Reads count values (at most eight) from the text file at path. A file that cannot be
// opened is run-time fault <DOS error>, a token that is not a number fault 106 (after a
// line on standard error for the sysop that names the file, the line and the token), a
// read failure fault <DOS error>. found, when given, is told how many values the file
// held before its end; the rest are 0.
ConfigValues ReadRozaConfig(std::string_view path, size_t count, size_t* found = nullptr);
// The same from the file at path already opened for reading (its start unread), which is
// closed after.
ConfigValues ReadRozaConfig(DosFile& file, std::string_view path, size_t count,
                            size_t* found = nullptr);

// One token as the file holds it: an optional sign, then decimal digits or "$" and hex
// digits; the low 16 bits are kept. False when it is not a number.
bool ParseConfigNumber(std::string_view token, int16_t& value);

}  // namespace zuro
