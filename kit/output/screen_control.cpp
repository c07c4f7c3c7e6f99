// The kit's own colour, cursor and clearing operations. Each acts on the local console
// and tells the caller in the caller's emulation with the fewest bytes it can: the modem
// line is slow and the door's animation moves and colours before every step.
#include "kit/output/screen_control.h"

#include <array>
#include <string>
#include <string_view>

#include "kit/link/com.h"
#include "kit/output/avatar.h"
#include "kit/output/terminal_state.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/util/module_state.h"
#include "platform/ansi_colours.h"
#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
ModuleState<ScreenControlState> ownScreenControlState;

ScreenControlState& OwnScreenControl() { return *ownScreenControlState; }
}  // namespace

const ScreenControlState& ScreenControlStateOf() { return ownScreenControlState.View(); }

namespace {

const CallState& Call() { return CallStateOf(); }

constexpr char kEsc = '\x1B';

bool RemoteColour() { return Call().AnsiOn || Call().AvatarOn; }
bool AvatarCaller() { return Call().AvatarOn; }
bool AnsiOnlyCaller() { return Call().AnsiOn && !Call().AvatarOn; }

void SendAvatarColour(uint8_t a, uint8_t l) {
  SetAvatarInsert(false);
  if ((l & 0x7F) == (a & 0x7F) && (a & 0x80)) {
    ComSendString(avatar::Command(avatar::Code::BlinkOn));
    return;
  }
  ComSendString(avatar::Attribute(a));
  if (a & 0x80) ComSendString(avatar::Command(avatar::Code::BlinkOn));
}

// Only what changed is sent, except that turning intensity or blink off needs a reset
// (an ANSI terminal has no "bold off" it reliably knows), after which every attribute
// that differs from the reset state is sent again.
void SendAnsiColour(uint8_t a, uint8_t l) {
  uint8_t fg = a & 7;
  bool fgChanged = (l & 7) != fg;
  uint8_t bg = (a & 0x70) >> 4;
  bool bgChanged = (l & 0x70) != (a & 0x70);
  bool bold = (a & 0x08) != 0;
  bool boldChanged = ((l & 0x08) != 0) != bold;
  bool blink = (a & 0x80) != 0;
  bool blinkChanged = ((l & 0x80) != 0) != blink;
  uint8_t f = AnsiPcColour(fg);
  uint8_t b = AnsiPcColour(bg);
  std::string params;
  if ((boldChanged && !bold) || (blinkChanged && !blink)) {
    params = "0;";
    fgChanged = f != 7;
    bgChanged = b != 0;
    boldChanged = bold;
    blinkChanged = blink;
  }
  if (boldChanged && bold) params += "1;";
  if (blinkChanged && blink) params += "5;";
  if (fgChanged) params += {'3', static_cast<char>('0' + f), ';'};
  if (bgChanged) params += {'4', static_cast<char>('0' + b), ';'};
  if (!params.empty()) params.pop_back();
  std::string text{kEsc, '['};
  text += params;
  text += 'm';
  ComSendString(text);
}

void Send(std::initializer_list<char> bytes) {
  ComSendString(std::string_view(bytes.begin(), bytes.size()));
}

// One ANSI cursor move as the caller receives it, built in place: a move is made at every
// step of a show, and strings for each candidate form cost more than the move itself. The
// longest form, ESC [ 255 ; 255 H, takes 10 bytes; a byte beyond the room is dropped, not
// written past it.
class MoveText {
 public:
  MoveText& Csi() { return Put(kEsc).Put('['); }
  MoveText& Put(char c) {
    if (size_ < bytes_.size()) bytes_[size_++] = c;
    return *this;
  }
  MoveText& Put(int value) {
    char digits[12];
    size_t n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < sizeof digits);
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, 16> bytes_{};
  size_t size_ = 0;
};

// The shortest ANSI text that takes the cursor from (cx, cy) to (x, y); on a tie the
// earlier form in this list wins.
MoveText AnsiMove(int x, int y, int cx, int cy) {
  std::array<MoveText, 6> candidates;
  candidates[0].Csi().Put(y).Put(';').Put(x).Put('H');
  if (x == 1) candidates[1].Csi().Put(y).Put('H');
  if (y == 1) candidates[2].Csi().Put(';').Put(x).Put('H');
  if (x == 1 && y == 1) candidates[3].Csi().Put('H');
  if (x == cx) candidates[4].Csi().Put(y < cy ? cy - y : y - cy).Put(y < cy ? 'A' : 'B');
  if (y == cy) candidates[5].Csi().Put(x < cx ? cx - x : x - cx).Put(x < cx ? 'D' : 'C');
  size_t best = 0;
  for (size_t i = 1; i < candidates.size(); ++i)
    if (!candidates[i].empty() && candidates[i].size() < candidates[best].size()) best = i;
  return candidates[best];
}

// A plain-text caller's cursor moves only by what it is sent, so both cursors go by
// writing line ends, blanks and backspaces through the device. Each write must move
// the cursor towards the target; when one does not (output being dropped after a stop
// key, a window narrower than the screen) the positioning gives up rather than spin.
void PlainMove(uint8_t x, uint8_t y) {
  if (x == 0) x = 1;  // no backspace reaches column 0
  while (crt::WhereY() < y) {
    uint8_t before = crt::WhereY();
    Write("\r\n");
    if (crt::WhereY() <= before) break;
  }
  while (crt::WhereX() < x) {
    uint8_t before = crt::WhereX();
    Write(' ');
    if (crt::WhereX() <= before) break;
  }
  while (crt::WhereX() > x) {
    uint8_t before = crt::WhereX();
    Write('\b');
    if (crt::WhereX() >= before) break;
  }
}

}  // namespace

bool GateOpen() { return CallStateOf().SessionStarted && !LinkStateOf().RemoteOff; }

ZURO_EVERY_STEP void SendColour() {
  if (!GateOpen()) return;
  uint8_t a = Console().TextAttr;
  uint8_t l = TerminalStateOf().LastSentAttr;
  if (a == l) return;
  if (AvatarCaller()) {
    SendAvatarColour(a, l);
  } else if (AnsiOnlyCaller()) {
    SendAnsiColour(a, l);
  } else {
    return;  // a plain-text caller has no colours; what it was told stays as it was
  }
  NoteColourSent(a);
}

ZURO_EVERY_STEP void DoorTextColor(uint8_t colour) {
  if (colour & 0xF0) colour = static_cast<uint8_t>((colour & 0x0F) | 0x80);
  Console().TextAttr = static_cast<uint8_t>((Console().TextAttr & 0x70) | colour);
  if (RemoteColour()) SendColour();
}

void DoorTextBackground(uint8_t colour) {
  Console().TextAttr = static_cast<uint8_t>((Console().TextAttr & 0x8F) | ((colour & 7) << 4));
  if (RemoteColour()) SendColour();
}

void DoorLowVideo() {
  Console().TextAttr = static_cast<uint8_t>(Console().TextAttr & 0xF7);
  if (RemoteColour()) SendColour();
}

void DoorHighVideo() {
  Console().TextAttr = static_cast<uint8_t>(Console().TextAttr | 0x08);
  if (RemoteColour()) SendColour();
}

ZURO_EVERY_STEP void DoorGotoXY(uint8_t x, uint8_t y) {
  if (!GateOpen()) {
    crt::GotoXY(x, y);
    return;
  }
  if (x > 80) x = 80;
  if (y > 25) y = 25;
  if (StatusLineShown() && y > 23) y = 23;
  uint8_t cx = crt::WhereX();
  uint8_t cy = crt::WhereY();
  if (x == cx && y == cy) return;
  if (AvatarCaller()) {
    SetAvatarInsert(false);
    if (x == cx && y == cy + 1) {
      ComSendString(avatar::Command(avatar::Code::Down));
    } else if (x == cx && y + 1 == cy) {
      ComSendString(avatar::Command(avatar::Code::Up));
    } else if (x == cx + 1 && y == cy) {
      ComSendString(avatar::Command(avatar::Code::Right));
    } else if (x + 1 == cx && y == cy) {
      ComSendString(avatar::Command(avatar::Code::Left));
    } else {
      ComSendString(avatar::Goto(y, x));
    }
    crt::GotoXY(x, y);
  } else if (AnsiOnlyCaller()) {
    ComSendString(AnsiMove(x, y, cx, cy).View());
    crt::GotoXY(x, y);
  } else {
    PlainMove(x, y);
  }
}

void DoorClrScr() {
  if (!GateOpen()) {
    crt::ClrScr();
    return;
  }
  Write("");
  bool clearAllowed = (Get(ExitInfo(), exitinfo::Attribute) & 0x02) != 0;
  if (OwnScreenControl().ForceClear || (RemoteColour() && clearAllowed)) {
    // The colon ends a backquote code a display file may have left open; otherwise it
    // is written and rubbed out again on both screens.
    Write(':', '\b', ' ', '\b');
    Console().TextAttr = 3;
    NoteColourSent(3);
    crt::ClrScr();
    if (AnsiOnlyCaller()) {
      ComSendString("\x1B[0;36m\x1B[2J\x1B[H");
    } else {
      SetAvatarInsert(false);
      ComSendString(avatar::Attribute(3) + avatar::ClearScreen());
    }
  }
  if (OwnScreenControl().ClearScreenHook) OwnScreenControl().ClearScreenHook();
}

void DoorClrEol() {
  crt::ClrEol();
  if (!GateOpen()) return;
  if (AvatarCaller()) {
    SetAvatarInsert(false);
    ComSendString(avatar::Command(avatar::Code::ClearEol));
  } else if (AnsiOnlyCaller()) {
    Send({kEsc, '[', 'K'});
  } else {
    while (crt::WhereX() < 80) {
      uint8_t before = crt::WhereX();
      Write(' ');
      if (crt::WhereX() <= before) break;
    }
  }
}

void DoorRepeatChar(char ch, uint8_t count) {
  if (Call().AvatarOn && count >= 3) {
    Write(avatar::Repeat(ch, count));
    return;
  }
  for (int i = 0; i < count; ++i) Write(ch);
}

void SetForceClear(bool force) { OwnScreenControl().ForceClear = force; }

void SetClearScreenHook(ClearScreenHookFn hook) { OwnScreenControl().ClearScreenHook = hook; }

uint8_t CursorColumn() { return crt::WhereX(); }
uint8_t CursorRow() { return crt::WhereY(); }

}  // namespace zuro
