// Keeps the sysop's console looking like the caller's screen: AVATAR commands and ANSI
// sequences in the output are carried out on the local console instead of printed.
// Both filters keep their state between calls, so a sequence may be split across writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zuro {

inline constexpr size_t kAvatarBufferSize = 255;
inline constexpr size_t kAnsiParameters = 100;

struct LocalEmulationState {
  std::string AvatarBuf;  // the AVATAR command being collected
  bool AvatarInsert = false;
  bool AnsiActive = false;
  uint8_t paramIndex = 0;  // 0 = no parameter yet
  std::array<uint8_t, kAnsiParameters> params{};
  uint8_t savedColumn = 1, savedRow = 1;
};

// One raw output character in; 0, 1 or 2 characters out for the next stage.
std::string LocalAvatar(char ch);
// One character after the display codes; acts on the local console only.
void LocalAnsi(char ch);

}  // namespace zuro
