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
// The display codes and the keyboard lie above the output (they write through it), so
// the device reaches them through the hooks they install: the code stage, the poll after
// each buffer, the keys of a typed line and the stop keys.
//
// Input: one line typed on either side, echoed to both screens.
#include "kit/output/door_device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/link/com.h"
#include "kit/output/avatar.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/util/strings.h"
#include "platform/console.h"

namespace zuro {

namespace {

DoorDeviceState ownDoorDeviceState;

DoorDeviceState& D() { return ownDoorDeviceState; }

// The stages above the device, through the hooks they installed.
void Poll() {
  if (D().input.poll) D().input.poll();
}

bool StopKeysSet() { return D().input.stopKeysSet && D().input.stopKeysSet(); }
bool StoppedNow() { return D().input.outputStopped && D().input.outputStopped(); }

// Without the keyboard's hooks a line read ends at once, empty.
uint8_t ReadKeyOfEitherSide() {
  const DeviceInputHooks& input = D().input;
  return static_cast<uint8_t>(input.readKey ? input.readKey() : '\r');
}

std::string CodeStage(char ch) {
  const DeviceCodeHooks& codes = D().codes;
  return codes.interpret ? codes.interpret(ch) : std::string(1, ch);
}

size_t CodeStagePassingRun(const char* text, size_t size) {
  const DeviceCodeHooks& codes = D().codes;
  return codes.passingRun ? codes.passingRun(text, size) : size;
}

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
  Poll();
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
  const DeviceCodeHooks& codes = D().codes;
  std::string measure = codes.shownText ? codes.shownText(text) : std::string(text);
  while (measure.find('\n') != std::string::npos) measure.pop_back();
  while (measure.find('\r') != std::string::npos) measure.pop_back();
  size_t length = measure.size();
  uint8_t column = length > 80 ? 1 : static_cast<uint8_t>(41 - length / 2);
  DoorGotoXY(column, CursorRow());
}

// What a typed key did, on both screens. A typed backquote is written doubled, because the
// display codes show a doubled backquote as one.
void EchoTyped(std::string_view shown) {
  if (shown == "`")
    Write('`', '`');
  else
    Write(shown);
}

// Whether the local emulators' text goes straight onto the console rather than through
// the saved stream: the console's own stream with nothing held would only do the same,
// and a stream that takes no output leaves the console the only place for it.
bool StraightToConsole(const TextStream& console) {
  return IsPlainConsoleOutput(console) || console.mode != StreamMode::Output || !console.flush;
}

}  // namespace

DoorDeviceState& DoorDeviceStateOf() { return ownDoorDeviceState; }

void InstallDeviceInputHooks(const DeviceInputHooks& hooks) { D().input = hooks; }
void InstallDeviceCodeHooks(const DeviceCodeHooks& hooks) { D().codes = hooks; }

void InstallDoorDevice() {
  auto& d = D();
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
  auto& d = D();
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
  } depth(D().OutputDepth);
  char text[kStreamBufferSize];
  size_t length = std::min<size_t>(stream.bufPos, kStreamBufferSize);
  std::memcpy(text, stream.buffer.data(), length);
  stream.bufPos = 0;
  if (length >= 3 && text[0] == '`' && UpCaseChar(text[1]) == 'C' && text[2] == ':')
    CentreLine(std::string_view(text, length));
  // Where the next byte that leads an AVATAR command lies. The copy never changes, so it
  // is looked for again only once the characters before it are gone, not for every
  // character of a display code taken one at a time.
  size_t avatarLead = avatar::PlainRun(text, length);
  for (size_t i = 0; i < length; ++i) {
    if (!StopKeysSet()) {
      // A run of ordinary characters, which neither stage changes or acts on, goes on
      // whole: nothing in it can write through the output again, so the caller and the
      // sysop's screen end up with exactly what one character at a time would give.
      size_t run = 0;
      if (!AvatarCollecting()) {
        if (avatarLead < i) avatarLead = i + avatar::PlainRun(text + i, length - i);
        run = avatarLead - i;
      }
      if (run > 0) run = CodeStagePassingRun(text + i, run);
      if (run > 0) {
        const std::string_view plain(text + i, run);
        ComSendString(plain);
        LocalAnsiText(plain);
        i += run - 1;
        continue;
      }
    } else if (StoppedNow()) {
      continue;
    }
    char c = text[i];
    std::string shown;
    if (AvatarPassesOn(c)) {
      // Most characters are no part of an AVATAR command: skip building its text.
      shown = CodeStage(c);
    } else {
      for (char a : LocalAvatar(c)) shown += CodeStage(a);
    }
    if (shown.empty()) continue;
    ComSendString(shown);
    if (shown.size() == 1)
      LocalAnsi(shown[0]);
    else
      LocalAnsiText(shown);
  }
}

uint16_t DeviceOutputDepth() { return D().OutputDepth; }

void DeviceLineInput(TextStream& stream) { ReadTypedLine(stream, ReadKeyOfEitherSide, EchoTyped); }

void WriteLocal(char ch) {
  TextStream& console = D().SavedOutput;
  if (StraightToConsole(console))
    crt::WriteChar(static_cast<uint8_t>(ch));
  else
    WriteTo(console, ch);
}

void WriteLocalText(std::string_view text) {
  TextStream& console = D().SavedOutput;
  if (StraightToConsole(console))
    crt::WriteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  else
    for (char c : text) WriteTo(console, c);
}

}  // namespace zuro
