// Keeps the sysop's console looking like the caller's screen: AVATAR commands and ANSI
// sequences in the output are carried out on the local console instead of printed.
// Both filters keep their state between calls, so a sequence may be split across writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zuro {

inline constexpr size_t kAvatarBufferSize = 255;
// The pattern repeat is the one AVATAR command whose length the sender chooses: a
// pattern of up to 255 bytes plus its four framing bytes. It is collected whole, so a
// long pattern still repeats on both screens instead of stalling the output.
inline constexpr size_t kAvatarPatternCommandMax = 255 + 4;
inline constexpr size_t kAnsiParameters = 100;
inline constexpr uint8_t kAnsiMaxParameter = 255;

// Where the local reading of an ANSI sequence stands: in plain text, after the escape,
// or inside the parameters after the bracket.
enum class AnsiState : uint8_t { Ground, Escape, Csi, kCount };

struct LocalEmulationState {
  std::string AvatarBuf;  // the AVATAR command being collected
  // How many buffers the door device is working through, one inside the other: a stage
  // that writes from inside the pipeline is one deeper.
  uint16_t OutputDepth = 0;
  // While the copies of a pattern repeat go through the pipeline: the device's output
  // depth at which their own characters arrive (0 = none). A repeat those characters
  // begin is collected but never carried out (InnerRepeat), so repeats never nest; a
  // file a display code in them shows arrives deeper and is shown as anywhere else.
  uint16_t PatternDepth = 0;
  bool InnerRepeat = false;
  AnsiState Ansi = AnsiState::Ground;
  // Parameter being read, counted from 1; 0 = none yet. Past the store it stays at
  // kAnsiParameters + 1 and further parameters are read but not kept.
  uint8_t paramIndex = 0;
  // The parameters read since the last "[": the first paramIndex of them (at most the
  // store's size). Slots past those hold what earlier sequences left and are never read.
  std::array<uint8_t, kAnsiParameters> params{};
  uint8_t savedColumn = 1, savedRow = 1;
  // What the short sequences already read came to, by their bytes: art repeats the same
  // few dozen colour changes and moves, so one seen before is carried out from here
  // without reading it again. Only what follows from the bytes alone is kept (the
  // parameters as the reading leaves them, the final, and for "m" and "C" their effect
  // as numbers); the cursor, the attribute and the terminal are taken as they stand each
  // time. A key of 0 is an empty slot.
  struct RememberedSequence {
    uint64_t key = 0;     // the bytes after the bracket up to the final, then zeros
    uint32_t params = 0;  // the first four slots of the store as the reading leaves them
    uint8_t paramIndex = 0;
    uint8_t final = 0;
    bool asNumbers = false;     // "m" or "C": carried out from the three below
    uint8_t keep = 0, set = 0;  // the attribute becomes (attribute & keep) | set
    uint8_t right = 0;          // columns the cursor moves right, if it stays in the window
    bool colour = false;        // "m": the caller is now known to have the attribute
  };
  static constexpr size_t kRememberedSequences = 1024;
  using RememberedSequences = std::array<RememberedSequence, kRememberedSequences>;
  // Made at the first sequence read, so a door's start, and a door that shows no ANSI,
  // pays nothing for it.
  std::unique_ptr<RememberedSequences> remembered;
};

// The state of this module, owned here; a fresh kit resets it.
const LocalEmulationState& LocalEmulationStateOf();

// While one lives, the door device is working through a buffer, one level deeper than
// the output that wrote it.
class OutputLevel {
 public:
  OutputLevel();
  ~OutputLevel();
  OutputLevel(const OutputLevel&) = delete;
  OutputLevel& operator=(const OutputLevel&) = delete;
};
uint16_t OutputDepth();

// One raw output character in; 0, 1 or 2 characters out for the next stage.
std::string LocalAvatar(char ch);
// Whether LocalAvatar would hand this character straight back (no command is being
// collected and it starts none), so the pipeline may skip it.
bool AvatarPassesOn(char ch);
// Whether LocalAvatar is collecting a command: it then takes every character, and
// otherwise hands back each one that leads no command (avatar::PlainRun).
bool AvatarCollecting();
// The AVATAR command being collected, taken out (nothing is then being collected), and put
// back in its place: a text of another origin shown in between neither completes the
// command nor leaves one of its own unfinished for the text after it.
std::string TakeAvatarCommand();
void PutBackAvatarCommand(std::string command);
// One character after the display codes; acts on the local console only.
void LocalAnsi(char ch);
// LocalAnsi for each character of a text, with the plain text between sequences written
// to the console as one run and each sequence read in one go; a sequence the text cuts
// short goes on in the next call.
void LocalAnsiText(std::string_view text);

}  // namespace zuro
