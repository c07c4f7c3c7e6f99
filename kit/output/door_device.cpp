// The door text device behind standard input and output.
//
// Output: each buffer's worth of characters is copied aside and the buffer emptied
// before anything else, because the stages write to standard output themselves
// (positioning for a plain-text caller, the AVATAR pattern repeat, display files and
// hotkey handlers run from the poll); such a nested write goes through the device again
// and is shown before the rest of the outer text, where it belongs. Then every character
// goes LocalAvatar -> InterpretCode -> the caller -> LocalAnsi. Runs of characters that
// neither of the first two stages takes or acts on skip them and go on as one run, as
// does what the display codes give for a single character: one block to the link, and
// its plain text into the screen memory in one sweep.
//
// Input: one line typed on either side, echoed to both screens.
#include "kit/output/door_device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/console/keyboard_poll.h"
#include "kit/display/backquote_grammar.h"
#include "kit/display/control_codes.h"
#include "kit/kit.h"
#include "kit/link/com.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/util/strings.h"
#include "platform/console.h"

namespace zuro {

namespace {

int DeviceNothing(TextStream&) { return 0; }

int DeviceOpen(TextStream& s) {
  if (s.mode == StreamMode::Input) s.flush = DeviceNothing;
  return 0;
}

int DeviceTransfer(TextStream& s) {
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

// The text a Ctrl-F or Ctrl-K pair shows, for the measure. The interpreter is asked
// what the pair shows without being fed it: fed here, the Ctrl-K letters that act rather
// than show (hang up, clear to the end of the line, and the colour, prompt and file
// collections) would act twice, and a collection begun here would swallow the line's text
// when it is output. The characters those letters collect are skipped too; a prompt
// asked for by number counts with what it shows, a file with nothing. Returns how many
// characters after the pair were skipped.
size_t MeasurePair(std::string_view rest, char code, char letter, std::string& shown) {
  shown.clear();
  if (code == '\x0B' && K().codes.ControlCodesOn) {
    switch (UpCaseChar(letter)) {
      case '[': return std::min<size_t>(2, rest.size());
      case ']': {
        if (rest.size() < 3) return rest.size();
        int32_t number = StrToLong(UpperCase(rest.substr(0, 3)));
        if (number >= 1 && number <= UINT16_MAX)
          shown = ShownByPrompt(static_cast<uint16_t>(number));
        return 3;
      }
      case '!': {
        size_t bar = rest.find('|');
        return bar == std::string_view::npos ? rest.size() : bar + 1;
      }
      default: break;
    }
  }
  shown = ShownByInformationCode(code, letter);
  return 0;
}

// A write that begins with "`C:" is centred on the current row: the column comes from
// the length the line shows, without codes and line ends.
void CentreLine(std::string_view text) {
  std::string measure = backquote::WithoutCodes(text);
  // Each information code's text goes to the front; only the length counts.
  std::string front, kept, shown;
  for (size_t i = 0; i < measure.size(); ++i) {
    char c = measure[i];
    if (c != '\x06' && c != '\x0B') {
      kept.push_back(c);
      continue;
    }
    // A code split off by the end of the write shows nothing in this line.
    if (i + 1 >= measure.size()) break;
    std::string_view rest = std::string_view(measure).substr(i + 2);
    size_t skipped = MeasurePair(rest, c, measure[i + 1], shown);
    front.insert(0, shown);
    i += 1 + skipped;
  }
  measure = front + kept;
  while (measure.find('\n') != std::string::npos) measure.pop_back();
  while (measure.find('\r') != std::string::npos) measure.pop_back();
  size_t length = measure.size();
  uint8_t column = length > 80 ? 1 : static_cast<uint8_t>(41 - length / 2);
  DoorGotoXY(column, CursorRow());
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
  auto& d = K().device;
  // Bound twice, the second copy would save the device itself and the local emulators
  // would write into the pipeline they are part of.
  if (!d.Installed) {
    d.SavedInput = StdIn();
    d.SavedOutput = StdOut();
  }
  BindDevice(StdIn(), StreamMode::Input);
  BindDevice(StdOut(), StreamMode::Output);
  d.Installed = true;
}

void RestoreConsoleStreams() {
  auto& d = K().device;
  if (!d.Installed) return;
  StdIn() = d.SavedInput;
  StdOut() = d.SavedOutput;
  d.Installed = false;
}

void DeviceOutput(TextStream& stream) {
  // Counted down again however the characters' processing ends.
  struct Depth {
    uint16_t& depth;
    explicit Depth(uint16_t& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(K().device.OutputDepth);
  char text[kStreamBufferSize];
  size_t length = std::min<size_t>(stream.bufPos, kStreamBufferSize);
  std::memcpy(text, stream.buffer.data(), length);
  stream.bufPos = 0;
  if (length >= 3 && text[0] == '`' && UpCaseChar(text[1]) == 'C' && text[2] == ':')
    CentreLine(std::string_view(text, length));
  Kit& kit = K();
  for (size_t i = 0; i < length; ++i) {
    if (kit.keyboard.StopKeys.empty()) {
      // A run of ordinary characters, which neither stage changes or acts on, goes on
      // whole: nothing in it can write through the output again, so the caller and the
      // sysop's screen end up with exactly what one character at a time would give.
      size_t run = AvatarPassingRun(text + i, length - i);
      if (run > 0) run = CodePassingRun(kit.codes, text + i, run);
      if (run > 0) {
        const std::string_view plain(text + i, run);
        ComSendString(plain);
        LocalAnsiText(plain);
        i += run - 1;
        continue;
      }
    } else if (OutputStopped()) {
      continue;
    }
    char c = text[i];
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

uint16_t DeviceOutputDepth() { return K().device.OutputDepth; }

void DeviceLineInput(TextStream& stream) { ReadTypedLine(stream, ReadKeyOfEitherSide, EchoTyped); }

void WriteLocal(char ch) {
  TextStream& console = K().device.SavedOutput;
  if (IsPlainConsoleOutput(console))
    crt::WriteChar(static_cast<uint8_t>(ch));  // what the console's stream would do
  else if (console.mode == StreamMode::Output && console.flush)
    WriteTo(console, ch);
  else
    crt::WriteChar(static_cast<uint8_t>(ch));
}

void WriteLocalText(std::string_view text) {
  TextStream& console = K().device.SavedOutput;
  if (IsPlainConsoleOutput(console) || console.mode != StreamMode::Output || !console.flush)
    crt::WriteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  else
    for (char c : text) WriteTo(console, c);
}

}  // namespace zuro
