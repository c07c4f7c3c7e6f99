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
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#include "kit/link/com.h"
#include "kit/output/avatar.h"
#include "kit/output/local_console.h"
#include "kit/output/terminal_state.h"
#include "kit/util/module_state.h"
#include "platform/ansi_colours.h"
#include "platform/console.h"
#include "platform/every_step.h"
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

// Attribute selection, one step per parameter value: the attribute keeps the bits of
// the step's low byte and takes those of its high byte; 25 alone also takes the low
// nibble of what the caller was last told as its foreground. Every value 0-255 has its
// step, so a parameter is looked up, never tested against a list.
constexpr uint16_t Step(uint8_t keep, uint8_t set) {
  return static_cast<uint16_t>(keep | (set << 8));
}
constexpr uint8_t kBlinkOff = 25;

constexpr std::array<uint16_t, 256> kAttributeSteps = [] {
  std::array<uint16_t, 256> steps{};
  steps.fill(Step(0xFF, 0x00));  // others: nothing
  steps[0] = Step(0x00, 0x07);   // light grey on black, intensity and blink off
  steps[1] = Step(0xFF, 0x08);   // intensity on
  steps[2] = Step(0xF7, 0x00);   // intensity off
  steps[22] = Step(0xF7, 0x00);  // intensity off
  steps[4] = Step(0x70, 0x01);   // underline: blue, blink and intensity off
  steps[5] = Step(0xFF, 0x80);   // blink on
  steps[7] = Step(0x00, 0x70);   // reverse: black on light grey
  steps[8] = Step(0x00, 0x00);   // concealed: black on black
  steps[24] = Step(0x70, 0x07);  // underline off: light grey, blink and intensity off
  steps[kBlinkOff] = Step(0x70, 0x00);  // blink off, the foreground as below
  steps[27] = Step(0x00, 0x07);  // reverse off: light grey on black
  for (uint8_t c = 0; c < 8; ++c) {
    // The foreground keeps intensity and blink; the background is three bits.
    steps[30 + c] = Step(0xF8, AnsiPcColour(c));
    steps[40 + c] = Step(0x8F, static_cast<uint8_t>(AnsiPcColour(c) << 4));
  }
  return steps;
}();

// One parameter of "m" applied to an attribute.
unsigned SelectAttribute(unsigned attr, unsigned parameter, const TerminalState& terminal) {
  const unsigned step = kAttributeSteps[parameter & 0xFF];
  attr = (attr & step) | (step >> 8);
  if (parameter == kBlinkOff) attr |= terminal.LastSentAttr & 0x0Fu;
  return attr;
}

// The attribute "m" has chosen: the console takes it and the caller is known to have it.
void TakeAttribute(ConsoleState& con, unsigned attr) {
  con.TextAttr = static_cast<uint8_t>(attr);
  NoteColourSent(con.TextAttr);
}

// "m" on the parameters in the store: in order, none acting as one 0.
void SelectAttributes(const uint8_t* params, size_t count) {
  const TerminalState& terminal = TerminalStateOf();
  ConsoleState& con = Console();
  unsigned attr = con.TextAttr;
  if (count == 0) attr = SelectAttribute(attr, 0, terminal);
  for (size_t i = 0; i < count; ++i) attr = SelectAttribute(attr, params[i], terminal);
  TakeAttribute(con, attr);
}

// The count of a move or of lines from the store: a missing count is 1.
uint8_t CountParameter() {
  const auto& e = OwnEmulation();
  return e.paramIndex == 0 ? 1 : e.params[0];
}

// "C": the move is made on the console's cursor itself, which always lies in the
// window, and kept only if it stays there. Art jumps gaps with it all the time.
void MoveRight(ConsoleState& con, int move) {
  const int column = con.cursorColumn + move;
  if (column < con.windowRight) con.cursorColumn = static_cast<uint8_t>(column);
}

// Every final but "m". Kept out of the reading loop, so the loop stays small for the
// colour changes and text that make up most of art.
[[gnu::noinline]] void RunAnsiCommand(uint8_t command) {
  auto& e = OwnEmulation();
  const size_t count = std::min<size_t>(e.paramIndex, kAnsiParameters);
  // Only the parameters read count; the store past them holds what earlier sequences left.
  const uint8_t p1 = count >= 1 ? e.params[0] : 0;
  const uint8_t p2 = count >= 2 ? e.params[1] : 0;
  // Moves and line counts: a missing count is 1; the moves take it as signed 8 bits.
  uint8_t n = CountParameter();
  int move = static_cast<int8_t>(n);
  // The cursor is read only by the commands that move from it or keep it: art changes
  // colour far more often than it moves.
  int x = 0, y = 0;
  if (command == 'A' || command == 'B' || command == 'D' || command == 's') {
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
      if (move >= 0) MoveRight(Console(), move);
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

// Where the reading of an open sequence stands: the parameter index (0 = none yet), the
// parameter being read, and whether the bracket was seen.
struct SequenceReading {
  unsigned index = 0;
  unsigned value = 0;
  AnsiState state = AnsiState::Csi;
};

// The reading as the store left it, to go on with a sequence an earlier text cut short
// or a bare escape opened.
SequenceReading StoredReading() {
  const auto& e = OwnEmulation();
  SequenceReading r;
  r.index = e.paramIndex;
  r.value = r.index >= 1 && r.index <= kAnsiParameters ? e.params[r.index - 1] : 0;
  r.state = e.Ansi;
  return r;
}

// The parameter being read goes into its slot; the slots the reading moved past were
// written as it did.
void StoreReading(const SequenceReading& r, AnsiState state) {
  auto& e = OwnEmulation();
  if (r.index >= 1 && r.index <= kAnsiParameters) e.params[r.index - 1] = static_cast<uint8_t>(r.value);
  e.paramIndex = static_cast<uint8_t>(r.index);
  e.Ansi = state;
}

// Reads an open sequence from text, up to its final, the end of the text, or a parameter
// too large, and carries out the final; returns where it stopped. The reading is held in
// r and put back into the store when the sequence or the text ends, so a sequence split
// over writes goes on where it stopped. A parameter's slot is written once the reading
// moves past it, so a slot the reading has not reached since the last "[" holds a
// leftover, which nothing reads.
const char* ReadSequence(const char* at, const char* const end, SequenceReading r) {
  auto& e = OwnEmulation();
  while (at < end) {
    const uint8_t c = static_cast<uint8_t>(*at++);
    unsigned digit = c - unsigned{'0'};
    if (digit <= 9) {
      if (r.index == 0) r.index = 1;
      if (r.index > kAnsiParameters) continue;  // past the store: read, not kept
      // The digits of one parameter in a row.
      for (;;) {
        const unsigned next = r.value * 10 + digit;
        if (next > kAnsiMaxParameter) {
          // A value past what a parameter holds ends the sequence there and then: the
          // digit is dropped and what follows is plain text again.
          StoreReading(r, AnsiState::Ground);
          return at;
        }
        r.value = next;
        if (at == end) break;
        digit = static_cast<uint8_t>(*at) - unsigned{'0'};
        if (digit > 9) break;
        ++at;
      }
    } else if (c == ';') {
      if (r.index == 0) r.index = 1;
      if (r.index <= kAnsiParameters) {
        e.params[r.index - 1] = static_cast<uint8_t>(r.value);
        ++r.index;
        r.value = 0;
      }
    } else if (c == kEscape) {
      // An escape inside a sequence starts it over without clearing: a final straight
      // after it acts on what was read, and after it parameters and a final are read as
      // after the bracket.
      r.state = AnsiState::Escape;
    } else if (c == '[') {
      // The parameters are cleared at "[", not at the escape, as the caller's terminal
      // does.
      r = SequenceReading{};
    } else {
      StoreReading(r, AnsiState::Ground);
      if (c == 'm')  // by far the most common in art
        SelectAttributes(e.params.data(), std::min<size_t>(r.index, kAnsiParameters));
      else
        RunAnsiCommand(c);
      return at;
    }
  }
  StoreReading(r, r.state);
  return at;
}

// The common shape of a sequence, whole in the text at at (an escape): "[", digits and
// ";" with no parameter past 255 and no more than the store keeps, and a final that is
// no escape or "[". Read in one go, the parameters straight into the store as the
// reading machine leaves them, the attribute "m" would choose worked out on the way (and
// dropped for any other final); then the final is carried out. Returns where the text
// goes on, or nullptr for anything else (a sequence the text cuts short, one the grammar
// restarts or cuts short, a parameter written with more than three digits), which
// ReadSequence then reads from its escape.
const char* RunWholeSequence(const char* at, const char* const end, ConsoleState& con,
                             const TerminalState& terminal) {
  if (end - at < 2 || at[1] != '[') return nullptr;
  const char* const first = at + 2;
  const char* p = first;
  auto& e = OwnEmulation();
  uint8_t* const params = e.params.data();
  unsigned count = 0;  // parameters ended by ";"
  unsigned value = 0;  // the parameter being read
  unsigned attr = con.TextAttr;
  unsigned c = 0;      // the byte after it
  const auto isDigit = [](unsigned byte) { return byte - unsigned{'0'} <= 9; };
  const auto endParameter = [&]() {
    params[count] = static_cast<uint8_t>(value);
    attr = SelectAttribute(attr, value, terminal);
    value = 0;
    return ++count < kAnsiParameters;
  };
  // While the text surely holds a parameter of three digits and the byte after it, the
  // parameters are read a whole one at a time, no byte checked against the end.
  bool final = false;
  while (end - p >= 4) {
    c = static_cast<uint8_t>(*p++);
    if (isDigit(c)) {
      value = c - '0';
      c = static_cast<uint8_t>(*p++);
      if (isDigit(c)) {
        value = value * 10 + (c - '0');
        c = static_cast<uint8_t>(*p++);
        if (isDigit(c)) {
          value = value * 10 + (c - '0');
          c = static_cast<uint8_t>(*p++);
          if (value > kAnsiMaxParameter || isDigit(c)) return nullptr;
        }
      }
    }
    if (c != ';') {
      final = true;
      break;
    }
    if (!endParameter()) return nullptr;
  }
  // The last few bytes of the text: one at a time.
  while (!final) {
    if (p == end) return nullptr;
    c = static_cast<uint8_t>(*p++);
    if (isDigit(c)) {
      value = value * 10 + (c - '0');
      if (value > kAnsiMaxParameter) return nullptr;
    } else if (c == ';') {
      if (!endParameter()) return nullptr;
    } else {
      final = true;
    }
  }
  if (c == kEscape || c == '[') return nullptr;
  params[count] = static_cast<uint8_t>(value);
  // A final straight after the bracket leaves the parameter missing (index 0); only then
  // is nothing counted.
  e.paramIndex = static_cast<uint8_t>(count + (p != first + 1 ? 1 : 0));
  if (c == 'm') {
    // With no parameter this is the one 0 it stands for.
    TakeAttribute(con, SelectAttribute(attr, value, terminal));
  } else {
    RunAnsiCommand(static_cast<uint8_t>(c));
  }
  return p;
}

using Remembered = LocalEmulationState::RememberedSequence;

// Each byte's high bit set where the byte can be no parameter, digit or ";" (exact for the
// lowest such byte: below it every byte is one of '0'..';', which borrows and carries
// nothing into the bytes above).
uint64_t NotParameterBits(uint64_t word) {
  constexpr uint64_t kEveryByte = 0x0101010101010101u;
  constexpr uint64_t kHigh = kEveryByte << 7;
  const uint64_t atLeastZero = (word & ~kHigh) + kEveryByte * (0x80 - '0');
  const uint64_t pastSemicolon = (word & ~kHigh) + kEveryByte * (0x80 - ';' - 1);
  const uint64_t parameterByte = atLeastZero & ~pastSemicolon & ~word & kHigh;
  return ~parameterByte & kHigh;
}

// What "m" with the parameters in the store does to any attribute, as the bits it keeps
// and sets; false when it also depends on the caller's last colour (25).
bool AttributeChange(const uint8_t* params, size_t count, uint8_t& keep, uint8_t& set) {
  unsigned k = 0xFF, s = 0;
  for (size_t i = 0; i < count; ++i) {
    if (params[i] == kBlinkOff) return false;
    const unsigned step = kAttributeSteps[params[i]];
    k &= step & 0xFF;
    s = (s & step) | (step >> 8);
  }
  keep = static_cast<uint8_t>(k);
  set = static_cast<uint8_t>(s & 0xFF);
  return true;
}

// What the sequence just read and carried out came to, into its slot: "m" and "C" as
// numbers, any other final to be carried out again. Not kept: "m" with 25, which depends
// on the caller's last colour, and a sequence of more parameters than the slot holds
// (";;;;;;;m"), whose store a bare escape after it would read.
void Remember(Remembered& slot, uint64_t key, uint8_t final) {
  const auto& e = OwnEmulation();
  if (e.paramIndex > sizeof slot.params) return;
  Remembered r;
  r.key = key;
  std::memcpy(&r.params, e.params.data(), sizeof r.params);
  r.paramIndex = e.paramIndex;
  r.final = final;
  r.asNumbers = final == 'm' || final == 'C';
  r.keep = 0xFF;
  if (final == 'm') {
    // With no parameter it is the one 0 it stands for, which the reading left in the
    // first slot.
    if (!AttributeChange(e.params.data(), std::max<size_t>(e.paramIndex, 1), r.keep, r.set)) return;
    r.colour = true;
  } else if (final == 'C') {
    r.right = static_cast<uint8_t>(std::max(0, int{static_cast<int8_t>(CountParameter())}));
  }
  slot = r;
}

// The two slots a sequence's bytes may be kept in.
using RememberedSequences = LocalEmulationState::RememberedSequences;
Remembered* FirstSlot(RememberedSequences& slots, uint64_t key) {
  static_assert(LocalEmulationState::kRememberedSequences == 1024, "a slot is ten bits of hash");
  return &slots[(key * 0x9E3779B97F4A7C15u) >> 54];
}
Remembered* SecondSlot(RememberedSequences& slots, uint64_t key) {
  return &slots[(key * 0xC2B2AE3D27D4EB4Fu) >> 54];
}

// A sequence in the text at at (an escape) that ends within the eight bytes after its
// bracket, carried out from what the same bytes came to before
// (LocalEmulationState::remembered), or read by RunWholeSequence and remembered. Anything
// else goes to RunWholeSequence. Returns where the text goes on, or nullptr as
// RunWholeSequence does (a sequence the text cuts short among them).
const char* RunShortSequence(const char* at, const char* const end, ConsoleState& con,
                             const TerminalState& terminal) {
  constexpr size_t kWord = 8;
  if (end - at < 3 || at[1] != '[') return RunWholeSequence(at, end, con, terminal);
  // The eight bytes after the bracket; near the end of the text those there are, then
  // zeros, which a final found among the zeros shows to be a sequence cut short.
  uint64_t word = 0;
  const size_t inText = std::min<size_t>(kWord, static_cast<size_t>(end - at - 2));
  if (inText == kWord)  // a copy of a fixed eight bytes is one load, not a library call
    std::memcpy(&word, at + 2, kWord);
  else
    std::memcpy(&word, at + 2, inText);
  const uint64_t notParameter = NotParameterBits(word);
  static_assert(std::endian::native == std::endian::little, "bytes counted from the low end");
  if (notParameter == 0) return RunWholeSequence(at, end, con, terminal);
  const unsigned finalBit = static_cast<unsigned>(std::countr_zero(notParameter)) & ~7u;
  if (finalBit / 8 >= inText) return nullptr;  // cut short: read from its escape
  // The bytes up to the final, the final, then zeros: different sequences differ here,
  // since the final is the first byte that is no parameter byte.
  const uint64_t key = word & (~uint64_t{0} >> (56 - finalBit));
  if (key == 0) return RunWholeSequence(at, end, con, terminal);  // ESC [ NUL: the empty mark
  const char* const next = at + 2 + finalBit / 8 + 1;
  auto& e = OwnEmulation();
  if (!e.remembered) e.remembered = std::make_unique<RememberedSequences>();
  RememberedSequences& slots = *e.remembered;
  Remembered* slot = FirstSlot(slots, key);
  if (slot->key != key) slot = SecondSlot(slots, key);
  if (slot->key == key) {
    std::memcpy(e.params.data(), &slot->params, sizeof slot->params);
    e.paramIndex = slot->paramIndex;
    if (!slot->asNumbers) {
      RunAnsiCommand(slot->final);
    } else {
      // A colour change or a move right, the same steps either way.
      const uint8_t attr = static_cast<uint8_t>((con.TextAttr & slot->keep) | slot->set);
      con.TextAttr = attr;
      // Chosen by a mask, not a branch: which of the two comes next is up to the art.
      const uint8_t colour = static_cast<uint8_t>(-static_cast<int>(slot->colour));
      NoteColourSent(static_cast<uint8_t>((attr & colour) | (terminal.LastSentAttr & ~colour)));
      MoveRight(con, slot->right);
    }
    return next;
  }
  const char* const after = RunWholeSequence(at, end, con, terminal);
  if (after == next) {
    Remembered* first = FirstSlot(slots, key);
    Remember(first->key == 0 ? *first : *SecondSlot(slots, key), key,
             static_cast<uint8_t>(next[-1]));
  }
  return after;
}

// Where the next escape is, or end. Art has one every few characters: the next eight
// bytes are looked at in one word, and only a longer run goes to the library's search.
const char* FindEscape(const char* at, const char* const end) {
  if (end - at >= 8) {
    constexpr uint64_t kEveryByte = 0x0101010101010101u;
    uint64_t word;
    std::memcpy(&word, at, 8);
    const uint64_t escapes = word ^ (kEveryByte * kEscape);  // an escape is a zero byte
    // The lowest zero byte is found exactly: a borrow only runs past the first one.
    const uint64_t zeros = (escapes - kEveryByte) & ~escapes & (kEveryByte << 7);
    if (zeros != 0) {
      static_assert(std::endian::native == std::endian::little, "bytes counted from the low end");
      return at + std::countr_zero(zeros) / 8;
    }
    const void* found = std::memchr(at + 8, kEscape, static_cast<size_t>(end - at - 8));
    return found ? static_cast<const char*>(found) : end;
  }
  while (at < end && *at != static_cast<char>(kEscape)) ++at;
  return at;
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

ZURO_EVERY_STEP OutputLevel::OutputLevel() { ++OwnEmulation().OutputDepth; }
ZURO_EVERY_STEP OutputLevel::~OutputLevel() { --OwnEmulation().OutputDepth; }

ZURO_EVERY_STEP bool AvatarCollecting() { return !OwnEmulation().AvatarBuf.empty(); }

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

ZURO_EVERY_STEP void LocalAnsiText(std::string_view text) {
  const auto& e = OwnEmulation();
  const TerminalState& terminal = TerminalStateOf();
  ConsoleState& con = Console();
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    if (e.Ansi != AnsiState::Ground) {
      at = ReadSequence(at, end, StoredReading());
    } else if (terminal.AvatarInsert) {
      if (*at == static_cast<char>(kEscape)) {
        SequenceReading r = StoredReading();
        r.state = AnsiState::Escape;
        at = ReadSequence(at + 1, end, r);
      } else {
        WriteInserting(*at++);
      }
    } else {
      // Plain text and whole sequences by turns, which is what art is made of: the text
      // up to the next escape in one write, then the sequence in one go.
      for (;;) {
        if (*at != static_cast<char>(kEscape)) {
          const char* run = at;
          at = FindEscape(at + 1, end);
          WriteLocalText(std::string_view(run, static_cast<size_t>(at - run)));
          if (at == end) return;
        }
        const char* after = RunShortSequence(at, end, con, terminal);
        if (after == nullptr) break;
        at = after;
        if (at == end) return;
      }
      // A sequence the text cuts short is read from a fresh start; after a bare escape
      // the reading goes on from what the store holds.
      if (at + 1 < end && at[1] == '[') {
        at = ReadSequence(at + 2, end, SequenceReading{});
      } else {
        SequenceReading r = StoredReading();
        r.state = AnsiState::Escape;
        at = ReadSequence(at + 1, end, r);
      }
    }
  }
}

}  // namespace zuro
