// Local emulation of the two terminal languages a door's output may carry.
//
// LocalAvatar sits at the front of the pipeline and collects AVATAR commands (Ctrl-L,
// Ctrl-Y and Ctrl-V with what follows): a complete command is carried out here and sent
// on to the caller; anything else goes on to the display codes. LocalAnsi sits at the end,
// after the caller has been sent the text: it runs ANSI sequences on the console and
// writes every other character to it.
//
// Where the commands alone would let a screen file or a caller's upload go wrong, the
// emulation holds to these limits, for the sake of the sysop's screen:
//  - a pattern repeat is collected whole even when its pattern is longer than 251
//    bytes, so the command still completes (see kAvatarPatternCommandMax);
//  - a pattern repeat begun by the copies of another one's pattern is collected and
//    dropped, not carried out: a screen file or another node's message could otherwise
//    nest repeats without end (a crash) or 255 times per level (millions of characters
//    from a few bytes). An inner repeat still unfinished when the copies end is dropped
//    with them, so it takes nothing from the text after the command. Streams without a
//    repeat inside a pattern come out exactly as before;
//  - an ANSI sequence keeps at most 100 parameters; further ones are read and dropped;
//  - scroll, fill and delete never reach outside the 80x25 screen, whatever the caller's
//    file asks for.
#include "kit/output/local_emulation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kit/link/com.h"
#include "kit/output/avatar.h"
#include "kit/output/local_console.h"
#include "kit/output/terminal_state.h"
#include "kit/util/module_state.h"
#include "platform/ansi_colours.h"
#include "platform/console.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
ModuleState<LocalEmulationState> ownLocalEmulationState;

LocalEmulationState& OwnEmulation() { return *ownLocalEmulationState; }
}  // namespace

const LocalEmulationState& LocalEmulationStateOf() { return ownLocalEmulationState.View(); }

namespace {

using avatar::Code;
constexpr uint8_t kEscape = 27;

uint8_t Byte(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

uint8_t* Cell(int column, int row) {  // 0-based
  return ScreenMemory() + row * kScreenColumns * 2 + column * 2;
}

// The cursor cell as the direct screen writes see it: the window taken to start at
// column 1, row 1, as it always does in the kit.
int CursorCellColumn() { return std::min<int>(crt::WhereX(), kScreenColumns) - 1; }
int CursorCellRow() { return std::min<int>(crt::WhereY(), kScreenRows) - 1; }

// Fill an area whose top left corner is the cursor, cut at column 80 and at the last
// row the status line leaves. The cursor stays where it is.
void FillArea(uint8_t attr, uint8_t ch, uint8_t rows, uint8_t cols) {
  int column = CursorCellColumn();
  int row = CursorCellRow();
  int lastRow = LastTextRow() - 1;
  if (rows == 0 || cols == 0 || row > lastRow) return;
  int endColumn = std::min(column + cols, kScreenColumns);
  int endRow = std::min(row + rows, lastRow + 1);
  for (int r = row; r < endRow; ++r) {
    uint8_t* cell = Cell(column, r);
    for (int c = column; c < endColumn; ++c, cell += 2) {
      cell[0] = ch;
      cell[1] = attr;
    }
  }
}

void DeleteCharacter() {
  int column = CursorCellColumn();
  int row = CursorCellRow();
  std::memmove(Cell(column, row), Cell(column + 1, row),
               static_cast<size_t>(kScreenColumns - 1 - column) * 2);
  uint8_t* last = Cell(kScreenColumns - 1, row);
  last[0] = ' ';
  last[1] = TerminalStateOf().LastSentAttr;
}

// Insert mode: the rest of the line moves one cell right before a character lands;
// whatever was in column 80 falls off.
void OpenCell() {
  int column = CursorCellColumn();
  int row = CursorCellRow();
  std::memmove(Cell(column + 1, row), Cell(column, row),
               static_cast<size_t>(kScreenColumns - 1 - column) * 2);
}

uint8_t FixEdge(uint8_t value, uint8_t limit) {
  if (value == 0) value = 1;
  return std::min(value, limit);
}

// Scroll an area through a temporary console window, so the console's own line feed
// and line insert do the moving and new lines get the current attribute. A window the
// console refuses (left of right, top below bottom) leaves the current one in force.
void ScrollArea(bool up, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  uint8_t lastRow = LastTextRow();
  left = FixEdge(left, kScreenColumns);
  right = FixEdge(right, kScreenColumns);
  top = FixEdge(top, lastRow);
  bottom = FixEdge(bottom, lastRow);
  const ConsoleState saved = Console();
  crt::Window(left, top, right, bottom);
  ConsoleState& con = Console();
  int height = con.windowBottom - con.windowTop + 1;
  // More lines than the area holds leave it blank, the same as clearing it.
  int times = std::min<int>(lines, height);
  if (lines == 0) {
    crt::ClrScr();
  } else if (up) {
    crt::GotoXY(1, static_cast<uint8_t>(height));
    for (int i = 0; i < times; ++i) crt::WriteChar(10);
  } else {
    crt::GotoXY(1, 1);
    for (int i = 0; i < times; ++i) crt::InsLine();
  }
  con.windowLeft = saved.windowLeft;
  con.windowTop = saved.windowTop;
  con.windowRight = saved.windowRight;
  con.windowBottom = saved.windowBottom;
  con.cursorColumn = saved.cursorColumn;
  con.cursorRow = saved.cursorRow;
}

void CursorStep(int dx, int dy) {
  // The console ignores a position outside its window, which is the edge rule.
  int x = crt::WhereX() + dx;
  int y = crt::WhereY() + dy;
  if (x < 1 || y < 1) return;
  crt::GotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

// The copies of a pattern go through the whole pipeline, so colours, moves and display
// codes in it act on every copy; only a repeat of their own is held back (LocalAvatar).
// They are written from inside the device's output, so they arrive one level deeper.
// The mark comes off however the writes end, the end of the call included.
void WritePatternCopies(const std::string& pattern, uint8_t times) {
  struct Copies {
    LocalEmulationState& e;
    uint16_t outer;
    explicit Copies(LocalEmulationState& state) : e(state), outer(state.PatternDepth) {
      e.PatternDepth = static_cast<uint16_t>(OutputDepth() + 1);
    }
    ~Copies() {
      e.PatternDepth = outer;
      if (e.InnerRepeat) {
        e.InnerRepeat = false;
        e.AvatarBuf.clear();
      }
    }
  } copies(OwnEmulation());
  for (int i = 0; i < times; ++i) Write(std::string_view(pattern));
}

// Carries out the complete command in AvatarBuf on the local console, then sends it on
// or, for the pattern repeat, writes the pattern back through the whole pipeline.
void CarryOutAvatar() {
  auto& e = OwnEmulation();
  auto& con = Console();
  const std::string& b = e.AvatarBuf;
  uint8_t lead = Byte(b, 0);
  if (lead == avatar::kClearScreen) {
    SetAvatarInsert(false);
    // The caller's terminal clears to cyan on black; tell it so first, so both screens
    // agree on the colour whatever the terminal's default.
    ComSendString(avatar::Attribute(3));
    NoteColourSent(3);
    con.TextAttr = 3;
    crt::ClrScr();
  } else if (lead == avatar::kRepeat) {
    for (int i = 0; i < Byte(b, 2); ++i) WriteLocal(b[1]);
  } else {
    Code code = static_cast<Code>(Byte(b, 1));
    if (code != Code::RepeatPattern) SetAvatarInsert(false);
    switch (code) {
      case Code::Attribute:
        con.TextAttr = Byte(b, 2) & 0x7F;
        NoteColourSent(con.TextAttr);
        break;
      case Code::BlinkOn:
        con.TextAttr |= 0x80;
        NoteColourSent(con.TextAttr);
        break;
      case Code::Up: CursorStep(0, -1); break;
      case Code::Down: CursorStep(0, 1); break;
      case Code::Left: CursorStep(-1, 0); break;
      case Code::Right: CursorStep(1, 0); break;
      case Code::ClearEol: crt::ClrEol(); break;
      case Code::Goto: crt::GotoXY(Byte(b, 3), Byte(b, 2)); break;
      case Code::InsertOn: SetAvatarInsert(true); break;
      case Code::ScrollUp:
      case Code::ScrollDown:
        ScrollArea(code == Code::ScrollUp, Byte(b, 2), Byte(b, 3), Byte(b, 4), Byte(b, 5),
                   Byte(b, 6));
        break;
      case Code::ClearArea: {
        uint8_t attr = Byte(b, 2) & 0x7F;
        FillArea(attr, ' ', Byte(b, 3), Byte(b, 4));
        con.TextAttr = attr;
        NoteColourSent(attr);
        break;
      }
      case Code::FillArea: {
        uint8_t attr = Byte(b, 2);
        FillArea(attr, Byte(b, 3), Byte(b, 4), Byte(b, 5));
        con.TextAttr = attr;
        NoteColourSent(attr);
        break;
      }
      case Code::DeleteChar: DeleteCharacter(); break;
      case Code::RepeatPattern: {
        // Empty the collector before the pattern comes back through it.
        std::string pattern = b.substr(3, Byte(b, 2));
        uint8_t times = Byte(b, b.size() - 1);
        e.AvatarBuf.clear();
        WritePatternCopies(pattern, times);
        return;
      }
      default: break;
    }
  }
  ComSendString(e.AvatarBuf);
  e.AvatarBuf.clear();
}

// The length of the command collected so far once it is known; 0 when the lead bytes
// are not a command.
size_t ExpectedLength(const std::string& b) {
  uint8_t lead = Byte(b, 0);
  if (lead == avatar::kClearScreen) return 1;
  if (lead == avatar::kRepeat) return avatar::kRepeatLength;
  if (b.size() < 2) return SIZE_MAX;
  uint8_t length = avatar::CommandLength(Byte(b, 1));
  if (length != avatar::kVariable) return length;
  if (b.size() < 3) return SIZE_MAX;
  return static_cast<size_t>(Byte(b, 2)) + 4;
}

// Attribute selection, one step per parameter value: the attribute keeps the bits in
// keep, takes the bits in set, and (25 alone) takes the low nibble of what the caller
// was last told as its foreground. Every value 0-255 has its step, so a parameter is
// looked up, never tested against a list.
struct AttributeStep {
  uint8_t keep = 0xFF;
  uint8_t set = 0;
  bool lastSentForeground = false;
};

constexpr std::array<AttributeStep, 256> kAttributeSteps = [] {
  std::array<AttributeStep, 256> steps{};
  steps[0] = {0x00, 0x07};   // light grey on black, intensity and blink off
  steps[1] = {0xFF, 0x08};   // intensity on
  steps[2] = {0xF7, 0x00};   // intensity off
  steps[22] = {0xF7, 0x00};  // intensity off
  steps[4] = {0x70, 0x01};   // underline: blue, blink and intensity off
  steps[5] = {0xFF, 0x80};   // blink on
  steps[7] = {0x00, 0x70};   // reverse: black on light grey
  steps[8] = {0x00, 0x00};   // concealed: black on black
  steps[24] = {0x70, 0x07};  // underline off: light grey, blink and intensity off
  steps[25] = {0x70, 0x00, true};  // blink off: the foreground the caller was last told
  steps[27] = {0x00, 0x07};  // reverse off: light grey on black
  for (uint8_t c = 0; c < 8; ++c) {
    // The foreground keeps intensity and blink; the background is three bits.
    steps[30 + c] = {0xF8, AnsiPcColour(c)};
    steps[40 + c] = {0x8F, static_cast<uint8_t>(AnsiPcColour(c) << 4)};
  }
  return steps;
}();

// "m": the parameters in order (none acts as one 0), then the caller is known to have
// the result too.
void SelectAttributes(const uint8_t* params, size_t count) {
  static constexpr uint8_t kReset[1] = {0};
  if (count == 0) {
    params = kReset;
    count = 1;
  }
  ConsoleState& con = Console();
  uint8_t attr = con.TextAttr;
  for (size_t i = 0; i < count; ++i) {
    const AttributeStep& step = kAttributeSteps[params[i]];
    attr = static_cast<uint8_t>((attr & step.keep) | step.set);
    if (step.lastSentForeground) attr = static_cast<uint8_t>(attr | (TerminalStateOf().LastSentAttr & 0x0F));
  }
  con.TextAttr = attr;
  NoteColourSent(attr);
}

void RunAnsiCommand(uint8_t command) {
  auto& e = OwnEmulation();
  const size_t count = std::min<size_t>(e.paramIndex, kAnsiParameters);
  if (command == 'm') {  // by far the most common in art: straight to the table
    SelectAttributes(e.params.data(), count);
    return;
  }
  // Only the parameters read count; the store past them holds what earlier sequences left.
  const uint8_t p1 = count >= 1 ? e.params[0] : 0;
  const uint8_t p2 = count >= 2 ? e.params[1] : 0;
  // Moves and line counts: a missing count is 1; the moves take it as signed 8 bits.
  uint8_t n = e.paramIndex == 0 ? 1 : p1;
  int move = static_cast<int8_t>(n);
  // The cursor is read only by the commands that move from it or keep it: art changes
  // colour far more often than it moves.
  int x = 0, y = 0;
  if (command == 'A' || command == 'B' || command == 'C' || command == 'D' || command == 's') {
    x = crt::WhereX();
    y = crt::WhereY();
  }
  switch (command) {
    case 'H':
    case 'f': crt::GotoXY(p2 == 0 ? 1 : p2, p1 == 0 ? 1 : p1); break;
    case 'A':
      if (move >= 0 && move < y)
        crt::GotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y - move));
      break;
    case 'B':
      if (move >= 0) crt::GotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y + move));
      break;
    case 'C':
      if (move >= 0) crt::GotoXY(static_cast<uint8_t>(x + move), static_cast<uint8_t>(y));
      break;
    case 'D':
      if (move >= 0 && move < x)
        crt::GotoXY(static_cast<uint8_t>(x - move), static_cast<uint8_t>(y));
      break;
    case 'J':
      if (p1 == 2) crt::ClrScr();
      break;
    case 'K': crt::ClrEol(); break;
    case 'L':
    case 'M': {
      // Beyond the window's height every further line is the same blank one.
      int times = std::min<int>(n, kScreenRows);
      for (int i = 0; i < times; ++i) command == 'L' ? crt::InsLine() : crt::DelLine();
      break;
    }
    case 's':
      e.savedColumn = static_cast<uint8_t>(x);
      e.savedRow = static_cast<uint8_t>(y);
      break;
    case 'u': crt::GotoXY(e.savedColumn, e.savedRow); break;
    default:  // "@", "P", "R", "n", "h", "l" and the rest: nothing on a PC console
      break;
  }
}

// Reads the sequence that is open (an escape was seen) from text, up to its final, the end
// of the text, or a parameter too large, and carries out the final; returns where it
// stopped. The parameter being read is held here and put back into the store when the
// sequence or the text ends, so a sequence split over writes goes on where it stopped.
// A parameter's slot is written once the reading moves past it, so a slot the reading
// has not reached since the last "[" holds a leftover that nothing reads.
const char* ReadSequence(const char* at, const char* end) {
  auto& e = OwnEmulation();
  uint8_t index = e.paramIndex;
  uint8_t value = index >= 1 && index <= kAnsiParameters ? e.params[index - 1] : 0;
  AnsiState state = e.Ansi;
  const auto putBack = [&] {
    if (index >= 1 && index <= kAnsiParameters) e.params[index - 1] = value;
    e.paramIndex = index;
  };
  while (at < end) {
    const uint8_t c = static_cast<uint8_t>(*at++);
    if (c >= '0' && c <= '9') {
      if (index == 0) index = 1;
      if (index > kAnsiParameters) continue;  // past the store: read, not kept
      const unsigned next = value * 10u + (c - '0');
      if (next > kAnsiMaxParameter) {
        // A value past what a parameter holds ends the sequence there and then: the
        // digit is dropped and what follows is plain text again.
        putBack();
        e.Ansi = AnsiState::Ground;
        return at;
      }
      value = static_cast<uint8_t>(next);
    } else if (c == ';') {
      if (index == 0) index = 1;
      if (index <= kAnsiParameters) {
        e.params[index - 1] = value;
        ++index;
        value = 0;
      }
    } else if (c == kEscape) {
      // An escape inside a sequence starts it over without clearing: a final straight
      // after it acts on what was read, and after it parameters and a final are read as
      // after the bracket.
      state = AnsiState::Escape;
    } else if (c == '[') {
      // The parameters are cleared at "[", not at the escape, as the caller's terminal
      // does.
      index = 0;
      value = 0;
      state = AnsiState::Csi;
    } else {
      putBack();
      e.Ansi = AnsiState::Ground;
      RunAnsiCommand(c);
      return at;
    }
  }
  putBack();
  e.Ansi = state;
  return at;
}

// Where the next escape is, or end. Art has one every few characters, so the first few
// are looked at one by one before the library's search takes over.
const char* FindEscape(const char* at, const char* end) {
  for (const char* near = std::min(end, at + 16); at < near; ++at)
    if (*at == static_cast<char>(kEscape)) return at;
  if (at == end) return end;
  const void* found = std::memchr(at, kEscape, static_cast<size_t>(end - at));
  return found ? static_cast<const char*>(found) : end;
}

// One character of plain text in AVATAR insert mode: the rest of the line moves right
// first, unless the console acts on the character instead of showing it.
void WriteInserting(char ch) {
  const uint8_t c = static_cast<uint8_t>(ch);
  if (c != 7 && c != 8 && c != 9 && c != 10 && c != 13) OpenCell();
  WriteLocal(ch);
}

}  // namespace

uint16_t OutputDepth() { return OwnEmulation().OutputDepth; }

OutputLevel::OutputLevel() { ++OwnEmulation().OutputDepth; }
OutputLevel::~OutputLevel() { --OwnEmulation().OutputDepth; }

bool AvatarCollecting() { return !OwnEmulation().AvatarBuf.empty(); }

std::string TakeAvatarCommand() {
  std::string command;
  command.swap(OwnEmulation().AvatarBuf);
  return command;
}

void PutBackAvatarCommand(std::string command) { OwnEmulation().AvatarBuf = std::move(command); }

bool AvatarPassesOn(char ch) {
  uint8_t c = static_cast<uint8_t>(ch);
  return !AvatarCollecting() && !avatar::LeadsCommand(c);
}

std::string LocalAvatar(char ch) {
  auto& e = OwnEmulation();
  if (AvatarPassesOn(ch)) return std::string(1, ch);
  if (e.AvatarBuf.size() < kAvatarPatternCommandMax) e.AvatarBuf.push_back(ch);
  size_t expected = ExpectedLength(e.AvatarBuf);
  if (expected == 0) {
    // Ctrl-V and a code that is no command: both go on as text.
    std::string text;
    text.swap(e.AvatarBuf);
    return text;
  }
  if (e.PatternDepth != 0 && e.PatternDepth == OutputDepth() && e.AvatarBuf.size() == 2 &&
      Byte(e.AvatarBuf, 0) == avatar::kCommand &&
      static_cast<Code>(Byte(e.AvatarBuf, 1)) == Code::RepeatPattern)
    e.InnerRepeat = true;
  if (e.AvatarBuf.size() < expected) return {};
  if (e.InnerRepeat) {
    e.InnerRepeat = false;
    e.AvatarBuf.clear();
    return {};
  }
  CarryOutAvatar();
  return {};
}

void LocalAnsi(char ch) { LocalAnsiText(std::string_view(&ch, 1)); }

void LocalAnsiText(std::string_view text) {
  auto& e = OwnEmulation();
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    if (e.Ansi != AnsiState::Ground) {
      at = ReadSequence(at, end);
    } else if (*at == static_cast<char>(kEscape)) {
      e.Ansi = AnsiState::Escape;
      ++at;
    } else if (TerminalStateOf().AvatarInsert) {
      WriteInserting(*at++);
    } else {
      // The plain text up to the next escape, in one write.
      const char* run = at;
      at = FindEscape(at, end);
      WriteLocalText(std::string_view(run, static_cast<size_t>(at - run)));
    }
  }
}

}  // namespace zuro
