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

// ANSI attribute selection: the foreground takes blink from bit 4 of the colour given,
// which is how 30-37 keep a blink already set.
void SetForeground(uint8_t& attr, uint8_t c) {
  attr = static_cast<uint8_t>((attr & 0x70) | (c & 0x0F) | (c >= 16 ? 0x80 : 0));
}
void SetBackground(uint8_t& attr, uint8_t c) {
  attr = static_cast<uint8_t>((attr & 0x8F) | ((c & 7) << 4));
}

void SelectAttribute(uint8_t& attr, uint8_t p) {
  switch (p) {
    case 0: attr = 7; break;
    case 1: attr |= 0x08; break;
    case 2:
    case 22: attr &= 0xF7; break;
    case 4: SetForeground(attr, 1); break;
    case 5: attr |= 0x80; break;
    case 7:
      SetForeground(attr, 0);
      SetBackground(attr, 7);
      break;
    case 8:
      SetForeground(attr, 0);
      SetBackground(attr, 0);
      break;
    case 24: SetForeground(attr, 7); break;
    case 25: SetForeground(attr, TerminalStateOf().LastSentAttr & 0x0F); break;
    case 27: attr = 7; break;
    default:
      if (p >= 30 && p <= 37) {
        uint8_t c = static_cast<uint8_t>(AnsiPcColour(static_cast<uint8_t>(p - 30)) |
                                         (attr & 0x08) | ((attr & 0x80) ? 16 : 0));
        SetForeground(attr, c);
      } else if (p >= 40 && p <= 47) {
        SetBackground(attr, AnsiPcColour(static_cast<uint8_t>(p - 40)));
      }
      break;
  }
}

void RunAnsiCommand(uint8_t command) {
  auto& e = OwnEmulation();
  size_t count = std::min<size_t>(e.paramIndex, kAnsiParameters);
  bool missing = e.paramIndex == 0;
  uint8_t p1 = e.params[0];
  uint8_t p2 = e.params[1];
  // Moves and line counts: a missing count is 1; the moves take it as signed 8 bits.
  uint8_t n = missing ? 1 : p1;
  int move = static_cast<int8_t>(n);
  int x = crt::WhereX();
  int y = crt::WhereY();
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
    case 'm': {
      uint8_t attr = Console().TextAttr;
      if (missing) {
        SelectAttribute(attr, 0);
      } else {
        for (size_t i = 0; i < count; ++i) SelectAttribute(attr, e.params[i]);
      }
      Console().TextAttr = attr;
      NoteColourSent(attr);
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

// Parameters past the index were never touched since the last clear, so only those up
// to it need clearing; art files carry an escape every few characters.
void ClearParameters() {
  auto& e = OwnEmulation();
  size_t used = std::min<size_t>(e.paramIndex, kAnsiParameters);
  std::fill_n(e.params.begin(), used, uint8_t{0});
  e.paramIndex = 0;
}

// A digit of the parameter being read. A value past what a parameter holds ends the
// sequence there and then: the digit is dropped and what follows is plain text again.
void AddDigit(uint8_t c) {
  auto& e = OwnEmulation();
  if (e.paramIndex == 0) e.paramIndex = 1;
  if (e.paramIndex > kAnsiParameters) return;  // past the store: read, not kept
  uint8_t& p = e.params[e.paramIndex - 1];
  int value = p * 10 + (c - '0');
  if (value > kAnsiMaxParameter) {
    e.Ansi = AnsiState::Ground;
    return;
  }
  p = static_cast<uint8_t>(value);
}

void NextParameter() {
  auto& e = OwnEmulation();
  if (e.paramIndex == 0) e.paramIndex = 1;
  if (e.paramIndex <= kAnsiParameters) ++e.paramIndex;
}

// The characters the grammar tells apart.
enum class AnsiClass : uint8_t { Escape, Bracket, Digit, Separator, Final, kCount };

constexpr AnsiClass ClassOf(uint8_t c) {
  if (c == kEscape) return AnsiClass::Escape;
  if (c == '[') return AnsiClass::Bracket;
  if (c >= '0' && c <= '9') return AnsiClass::Digit;
  if (c == ';') return AnsiClass::Separator;
  return AnsiClass::Final;
}

enum class AnsiAction : uint8_t { None, Print, Clear, Digit, NextParameter, Run };

struct AnsiStep {
  AnsiAction action;
  AnsiState next;
};

// The steps of the table, by what they do and where they lead.
constexpr AnsiStep kPrint{AnsiAction::Print, AnsiState::Ground};
constexpr AnsiStep kBegin{AnsiAction::None, AnsiState::Escape};
constexpr AnsiStep kOpen{AnsiAction::Clear, AnsiState::Csi};
constexpr AnsiStep kDigit{AnsiAction::Digit, AnsiState::Csi};
constexpr AnsiStep kNext{AnsiAction::NextParameter, AnsiState::Csi};
constexpr AnsiStep kRun{AnsiAction::Run, AnsiState::Ground};

// What each character does in each state. The parameters are cleared at "[", not at
// the escape: a final straight after a bare escape acts on what the last sequence left,
// as the caller's terminal does. An escape inside a sequence starts it over without
// clearing, and after a bare escape parameters and a final are read as after the
// bracket.
constexpr AnsiStep kAnsiSteps[static_cast<size_t>(AnsiState::kCount)]
                             [static_cast<size_t>(AnsiClass::kCount)] = {
                                 //           Escape  "["    digit   ";"    final
                                 /* Ground */ {kBegin, kPrint, kPrint, kPrint, kPrint},
                                 /* Escape */ {kBegin, kOpen, kDigit, kNext, kRun},
                                 /* Csi    */ {kBegin, kOpen, kDigit, kNext, kRun},
};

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

void LocalAnsi(char ch) {
  auto& e = OwnEmulation();
  uint8_t c = static_cast<uint8_t>(ch);
  if (e.Ansi == AnsiState::Ground && c != kEscape && !TerminalStateOf().AvatarInsert) {
    WriteLocal(ch);  // the common case: plain text
    return;
  }
  const AnsiStep& step = kAnsiSteps[static_cast<size_t>(e.Ansi)][static_cast<size_t>(ClassOf(c))];
  e.Ansi = step.next;
  switch (step.action) {
    case AnsiAction::None: break;
    case AnsiAction::Print:
      if (TerminalStateOf().AvatarInsert && c != 7 && c != 8 && c != 9 && c != 10 && c != 13)
        OpenCell();
      WriteLocal(ch);
      break;
    case AnsiAction::Clear: ClearParameters(); break;
    case AnsiAction::Digit: AddDigit(c); break;
    case AnsiAction::NextParameter: NextParameter(); break;
    case AnsiAction::Run: RunAnsiCommand(c); break;
  }
}

void LocalAnsiText(std::string_view text) {
  auto& e = OwnEmulation();
  size_t i = 0;
  while (i < text.size()) {
    if (e.Ansi == AnsiState::Ground && !TerminalStateOf().AvatarInsert) {
      size_t end = text.find(static_cast<char>(kEscape), i);
      if (end == std::string_view::npos) end = text.size();
      if (end > i) {
        WriteLocalText(text.substr(i, end - i));
        i = end;
        continue;
      }
    }
    LocalAnsi(text[i++]);
  }
}

}  // namespace zuro
