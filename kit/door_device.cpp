// The door text device behind standard input and output.
//
// Output: each buffer's worth of characters goes through the pipeline the kit is built
// around, one stage after the other, all of them named in DeviceOutput's loop:
//
//   LocalAvatar (kit/output/local_emulation)   AVATAR commands, carried out and sent on
//   InterpretCode (kit/display/control_codes)  backquote and control-character codes
//   ComSendString (kit/link/com)               to the caller
//   LocalAnsi (kit/output/local_emulation)     ANSI sequences on the sysop's console
//
// and after each buffer the transfer handler runs DoorPoll (kit/console/keyboard_poll).
// Runs of characters that neither of the first two stages takes or acts on skip them and
// go on as one run, as does what the display codes give for a single character: one
// block to the link, and its plain text into the screen memory in one sweep.
//
// Input: one line typed on either side, echoed to both screens.
#include "kit/door_device.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/console/keyboard_poll.h"
#include "kit/display/backquote_grammar.h"
#include "kit/display/control_codes.h"
#include "kit/link/com.h"
#include "kit/output/avatar.h"
#include "kit/output/local_console.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/util/strings.h"
#include "platform/every_step.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zuro {

namespace {

int DeviceNothing(TextStream&) { return 0; }

int DeviceOpen(TextStream& s) {
  if (s.mode == StreamMode::Input) s.flush = DeviceNothing;
  return 0;
}

// The transfer handler, and the flush handler of the output stream: the buffer, then
// the poll, whose answer the device has no use for.
ZURO_EVERY_STEP int DeviceTransfer(TextStream& s) {
  if (s.mode == StreamMode::Input)
    DeviceLineInput(s);
  else
    DeviceOutput(s);
  DoorPoll();
  return 0;
}

void BindDevice(TextStream& s, StreamMode mode) {
  s = TextStream{};
  s.open = DeviceOpen;
  s.inOut = DeviceTransfer;
  s.flush = DeviceTransfer;
  s.close = DeviceNothing;
  s.mode = mode;
  s.open(s);  // never fails
}

// A write that begins with "`C:" is centred on the current row: the column comes from
// the length the line shows, without codes and line ends.
void CentreLine(std::string_view text) {
  std::string measure = ShownText(text);
  while (measure.find('\n') != std::string::npos) measure.pop_back();
  while (measure.find('\r') != std::string::npos) measure.pop_back();
  size_t length = measure.size();
  uint8_t column = length > 80 ? 1 : static_cast<uint8_t>(41 - length / 2);
  DoorGotoXY(column, CursorRow());
}

// The scan for the end of a run of ordinary characters. Every byte that leads an AVATAR
// command or may start a display code is a control character below kFirstShownControl
// or the backquote; art is nearly all block characters and escapes, so eight bytes at a
// time are passed over while none of them is one of those, and only a word that holds
// one (or a line end, a false alarm) is looked at byte by byte.
constexpr uint8_t kFirstShownControl = kCodeStartControlsBelow;
static_assert([] {
  for (int c = kFirstShownControl; c < 256; ++c)
    if (avatar::kLeadsCommand[c]) return false;
  return true;
}());

constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kEveryHighBit = 0x8080808080808080u;

// Not zero when any of the eight bytes is below kFirstShownControl or the backquote
// (exact: the borrows of the subtractions never make a byte look like one that is not).
uint64_t RunEndBits(const char* eight) {
  uint64_t word;
  std::memcpy(&word, eight, 8);
  const uint64_t belowFirstShown = (word - kEveryByte * kFirstShownControl) & ~word;
  const uint64_t quotes = word ^ (kEveryByte * static_cast<uint8_t>(backquote::kLead));
  const uint64_t backquote = (quotes - kEveryByte) & ~quotes;
  return (belowFirstShown | backquote) & kEveryHighBit;
}

// The length of the run of ordinary characters at the front of text.
size_t OrdinaryRun(const char* text, size_t length, const std::array<bool, 256>& codeStarts) {
  size_t n = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor compares them at once: a mask of the
  // bytes below kFirstShownControl or the backquote, each of which is then looked up.
  const __m128i lastControl = _mm_set1_epi8(static_cast<char>(kFirstShownControl - 1));
  const __m128i quote = _mm_set1_epi8(backquote::kLead);
  for (; n + 16 <= length; n += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
    // A byte is at most lastControl, as an unsigned number, when it is its own minimum
    // with it.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    auto candidates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, quote))));
    for (; candidates != 0; candidates &= candidates - 1) {
      const size_t at = n + static_cast<size_t>(std::countr_zero(candidates));
      const uint8_t c = static_cast<uint8_t>(text[at]);
      if (avatar::kLeadsCommand[c] || codeStarts[c]) return at;
    }
  }
#endif
  for (;;) {
    while (n + 16 <= length && (RunEndBits(text + n) | RunEndBits(text + n + 8)) == 0) n += 16;
    while (n + 8 <= length && RunEndBits(text + n) == 0) n += 8;
    const size_t upTo = std::min(n + 8, length);
    for (; n < upTo; ++n) {
      const uint8_t c = static_cast<uint8_t>(text[n]);
      if (avatar::kLeadsCommand[c] || codeStarts[c]) return n;
    }
    if (n == length) return n;
  }
}

uint8_t ReadKeyOfEitherSide() { return static_cast<uint8_t>(DoorReadKey()); }

// What a typed key did, on both screens. A typed backquote is written doubled, because the
// display codes show a doubled backquote as one.
void EchoTyped(std::string_view shown) {
  if (shown == "`")
    Write('`', '`');
  else
    Write(shown);
}

}  // namespace

void InstallDoorDevice() {
  SaveConsoleStreams();
  BindDevice(StdIn(), StreamMode::Input);
  BindDevice(StdOut(), StreamMode::Output);
}

bool DoorDeviceInstalled() { return ConsoleStreamsSaved(); }

ZURO_EVERY_STEP void DeviceOutput(TextStream& stream) {
  OutputLevel level;
  // Re-entry. LocalAvatar (the copies of a pattern repeat), InterpretCode (positioning
  // for a plain-text caller, prompts, display files and commands a code starts) and the
  // DoorPoll after the buffer (hotkey handlers, the status line, the sysop's shell) write
  // to standard output again from inside this loop. Such a write comes back here through
  // the stream's flush, one level deeper, and is shown before the rest of this text,
  // where it belongs: so the buffer is copied aside and emptied before anything else.
  // The whole buffer is copied, a fixed size the compiler copies in a few moves; only its
  // first length characters are output.
  char text[kStreamBufferSize];
  const size_t length = std::min<size_t>(stream.bufPos, kStreamBufferSize);
  static_assert(sizeof text == sizeof stream.buffer);
  std::memcpy(text, stream.buffer.data(), sizeof text);
  stream.bufPos = 0;
  if (length >= 3 && text[0] == '`' && UpCaseChar(text[1]) == 'C' && text[2] == ':')
    CentreLine(std::string_view(text, length));
  for (size_t i = 0; i < length; ++i) {
    if (!StopKeysSet()) {
      // A run of ordinary characters, which neither LocalAvatar nor InterpretCode changes
      // or acts on, goes to the caller and the console whole: nothing in it can write
      // through the output again, so both end up with exactly what one character at a
      // time would give. One look at each byte finds where the run ends for both stages.
      size_t run = 0;
      if (!AvatarCollecting() && !CodesCollecting())
        run = OrdinaryRun(text + i, length - i, CodeStartBytes());
      if (run > 0) {
        const std::string_view plain(text + i, run);
        ComSendString(plain);
        LocalAnsiText(plain);
        i += run - 1;
        continue;
      }
    } else if (OutputStopped()) {
      continue;  // a stop key was typed: the rest of the text is dropped
    }
    // One character through the pipeline: LocalAvatar, then InterpretCode for each
    // character it hands on, the text to the caller, and LocalAnsi on the sysop's screen.
    const char c = text[i];
    std::string shown;
    if (AvatarPassesOn(c)) {
      // Most characters are no part of an AVATAR command: skip building its text.
      shown = InterpretCode(c);
    } else {
      for (char a : LocalAvatar(c)) shown += InterpretCode(a);
    }
    if (shown.empty()) continue;
    ComSendString(shown);
    if (shown.size() == 1)
      LocalAnsi(shown[0]);
    else
      LocalAnsiText(shown);
  }
}

void DeviceLineInput(TextStream& stream) { ReadTypedLine(stream, ReadKeyOfEitherSide, EchoTyped); }

}  // namespace zuro
