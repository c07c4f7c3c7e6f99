// The sysop's terminal as a mirror of the 80x25 screen memory.
//
//   Cp437Utf8 / Cp437FromUnicode  the one home of the code page 437 glyph table
//   SgrForAttribute               a PC text attribute as terminal colours
//   TerminalRenderer              pure: the bytes that bring a terminal from the last frame
//                                 it drew to a new one (changed cells only, then the cursor)
//   TerminalView                  the renderer on a real terminal: raw mode, alternate
//                                 screen, redraws a few times a tick, gives the terminal
//                                 back around programs and on every way out
//   MakeNoScreenView              a headless node: nothing to draw on
//
// What the terminal is told, and why:
//   - the alternate screen, so the sysop's shell comes back as it was when the door ends;
//   - no automatic margins while the door runs, so drawing the bottom-right cell never
//     scrolls the terminal;
//   - colours as SGR 30-37 / 90-97 for the 16 foregrounds, 40-47 for the 8 backgrounds and
//     5 for blink, each attribute change a full "0;fg;bg" so nothing lingers from before;
//   - cells beyond a terminal smaller than 80x25 are not drawn rather than wrapped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <termios.h>

#include "platform/console.h"
#include "platform/platform.h"

namespace zuro {

// The UTF-8 form of a code page 437 character as the PC draws it: 0 as a blank, 1-31 and
// 127 as their glyphs (smileys, card suits, arrows, house), box drawing and blocks.
std::string_view Cp437Utf8(uint8_t ch);
// The code page 437 character that shows this code point, or -1.
int Cp437FromUnicode(char32_t codePoint);
// Select graphic rendition for a text attribute (low 4 bits foreground, bits 4-6
// background, bit 7 blink).
std::string SgrForAttribute(uint8_t attr);

// What a terminal should show: 4000 bytes of cells and the cursor (0-based; a cursor
// outside the screen is hidden).
struct ScreenFrame {
  const uint8_t* cells = nullptr;
  int cursorColumn = 0;
  int cursorRow = 0;
};

// The console's screen memory and cursor.
ScreenFrame ConsoleFrame();

class TerminalRenderer {
 public:
  // The part of the 80x25 screen the terminal can show (clamped to 1..80, 1..25).
  void SetSize(int columns, int rows);
  // The next frame is drawn in full, onto a cleared terminal.
  void Invalidate() { valid_ = false; }
  // The bytes that bring the terminal to this frame; empty when nothing changed.
  std::string Render(const ScreenFrame& frame);

  // Taking the terminal and giving it back.
  static std::string_view EnterSequence();
  static std::string_view LeaveSequence();
  // The screen as plain lines for the normal screen after the door ends: from the first
  // row that is not blank to the last one at or above the cursor row, trailing blanks
  // cut, colours kept, every line reset and ended with CR LF.
  static std::string PlainText(const uint8_t* cells, int cursorRow);

 private:
  uint8_t shadow_[kScreenBytes] = {};
  bool valid_ = false;
  int attr_ = -1;          // the terminal's current attribute, -1 unknown
  int cursorColumn_ = -1;  // where the terminal shows the cursor, -1 hidden
  int cursorRow_ = -1;
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
};

class TerminalView : public ScreenView {
 public:
  // fd is a terminal the view may draw on (not closed by the view). source gives the
  // frame to mirror.
  explicit TerminalView(int fd, std::function<ScreenFrame()> source = ConsoleFrame);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Raw mode and the alternate screen. False, and nothing changed, when fd is no terminal.
  bool Start();
  // With this set, Restore leaves the door's last screen readable on the normal screen.
  void SetPlainTextOnRestore(bool on) { plainTextOnRestore_ = on; }

  void Refresh() override;  // at most about four times a BIOS tick
  uint64_t RedrawOwedInUs() override;
  void Suspend() override;
  void Resume() override;
  void Restore() override;  // safe to call again; later calls do nothing

  // Draws what changed now, whatever the time since the last drawing.
  void Draw();
  bool Active() const { return state_ == State::Active; }

 private:
  friend void RestoreTerminalOnExit(TerminalView* view);
  enum class State { Idle, Active, Suspended, Restored };
  void Raw();
  void Cooked();
  void Send(std::string_view bytes);
  void UpdateSize();

  int fd_;
  std::function<ScreenFrame()> source_;
  TerminalRenderer renderer_;
  State state_ = State::Idle;
  termios saved_{};
  bool plainTextOnRestore_ = false;
  bool broken_ = false;  // the terminal went away: draw no more
  uint64_t lastDrawUs_ = 0;
  bool redrawOwed_ = false;  // a refresh came too soon after the last frame
};

// The view of a node with no sysop's terminal.
std::unique_ptr<ScreenView> MakeNoScreenView();

// Puts the view's terminal back when the process ends without its Restore: at exit, and
// on a crash signal (the terminal is reset, then the signal does what it would have).
// One view at a time; nullptr unregisters.
void RestoreTerminalOnExit(TerminalView* view);

}  // namespace zuro
