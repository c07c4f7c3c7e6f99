#include "platform/terminal_view.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/ansi_colours.h"
#include "platform/clock_linux.h"
#include "platform/system_call.h"

namespace zuro {

namespace {

// Code page 437 as the PC's character generator draws it.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Utf8Glyph {
  char bytes[4] = {};
  uint8_t length = 0;
};

constexpr Utf8Glyph Encode(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) glyphs[i] = Encode(kCp437[i]);
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

constexpr std::string_view kEnter =
    "\x1b[?1049h"  // alternate screen
    "\x1b[?7l"     // no automatic margins
    "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kLeave =
    "\x1b[0m"       // colours back to the terminal's own
    "\x1b[?7h"      // automatic margins again
    "\x1b[?25h"     // cursor shown
    "\x1b[?1049l";  // the normal screen

bool Blank(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendCursorTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

// A quarter of a BIOS tick: a busy door is mirrored about four times a tick, no more.
constexpr uint64_t kMinRedrawUs = 13700;

std::atomic<bool> resized{false};
void OnResize(int) { resized.store(true); }

// What a crash handler may use: set only while no signal can be inside it.
TerminalView* exitView = nullptr;
volatile sig_atomic_t crashFd = -1;
termios crashTermios{};
bool atexitRegistered = false;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void RestoreAtExit() {
  if (exitView) exitView->Restore();
}

void OnCrash(int sig) {
  // Only async-signal-safe calls: the terminal reset, then the signal's own action.
  int fd = crashFd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &crashTermios);
    ssize_t ignored = write(fd, kLeave.data(), kLeave.size());
    (void)ignored;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

class NoScreenView : public ScreenView {
 public:
  void Refresh() override {}
  void Suspend() override {}
  void Resume() override {}
  void Restore() override {}
};

}  // namespace

std::string_view Cp437Utf8(uint8_t ch) { return {kGlyphs[ch].bytes, kGlyphs[ch].length}; }

int Cp437FromUnicode(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  for (int i = 1; i < 256; ++i)
    if (kCp437[i] == codePoint && !(i >= 0x20 && i < 0x7F)) return i;
  return -1;
}

std::string SgrForAttribute(uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  AppendNumber(out, (fg & 8 ? 90 : 30) + AnsiPcColour(static_cast<uint8_t>(fg)));
  out += ';';
  AppendNumber(out, 40 + AnsiPcColour(static_cast<uint8_t>(bg)));
  if (attr & 0x80) out += ";5";
  out += 'm';
  return out;
}

ScreenFrame ConsoleFrame() { return {ScreenMemory(), Console().cursorColumn, Console().cursorRow}; }

void TerminalRenderer::SetSize(int columns, int rows) {
  int c = columns < 1 ? 1 : columns > kScreenColumns ? kScreenColumns : columns;
  int r = rows < 1 ? 1 : rows > kScreenRows ? kScreenRows : rows;
  if (c != columns_ || r != rows_) valid_ = false;
  columns_ = c;
  rows_ = r;
}

std::string TerminalRenderer::Render(const ScreenFrame& frame) {
  std::string out;
  if (!frame.cells) return out;
  bool full = !valid_;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    attr_ = -1;
    cursorColumn_ = cursorRow_ = -1;
  }
  bool drew = false;
  int atRow = -1, atColumn = -1;  // where the terminal's cursor is now, -1 unknown
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      int i = r * kScreenColumns * 2 + c * 2;
      uint8_t ch = frame.cells[i];
      uint8_t attr = frame.cells[i + 1];
      if (!full && shadow_[i] == ch && shadow_[i + 1] == attr) continue;
      if (!drew) {
        out += "\x1b[?25l";  // no cursor flying across the screen while it is drawn
        drew = true;
      }
      if (atRow != r || atColumn != c) AppendCursorTo(out, c, r);
      if (attr_ != attr) {
        out += SgrForAttribute(attr);
        attr_ = attr;
      }
      out += Cp437Utf8(ch);
      shadow_[i] = ch;
      shadow_[i + 1] = attr;
      atRow = r;
      atColumn = c + 1 < columns_ ? c + 1 : -1;  // the last column leaves it undefined
    }
  }
  valid_ = true;

  bool visible = frame.cursorColumn >= 0 && frame.cursorColumn < columns_ && frame.cursorRow >= 0 &&
                 frame.cursorRow < rows_;
  if (visible) {
    bool moved = frame.cursorColumn != cursorColumn_ || frame.cursorRow != cursorRow_;
    if (drew || moved) {
      if (atRow != frame.cursorRow || atColumn != frame.cursorColumn)
        AppendCursorTo(out, frame.cursorColumn, frame.cursorRow);
      if (drew || cursorColumn_ < 0) out += "\x1b[?25h";
    }
    cursorColumn_ = frame.cursorColumn;
    cursorRow_ = frame.cursorRow;
  } else if (drew || cursorColumn_ >= 0) {
    if (!drew) out += "\x1b[?25l";
    cursorColumn_ = cursorRow_ = -1;
  }
  return out;
}

std::string_view TerminalRenderer::EnterSequence() { return kEnter; }
std::string_view TerminalRenderer::LeaveSequence() { return kLeave; }

std::string TerminalRenderer::PlainText(const uint8_t* cells, int cursorRow) {
  std::string out;
  if (!cells) return out;
  int last = cursorRow < 0 ? -1 : cursorRow >= kScreenRows ? kScreenRows - 1 : cursorRow;
  auto rowLength = [&](int r) {
    int n = kScreenColumns;
    while (n > 0 && Blank(cells[r * kScreenColumns * 2 + (n - 1) * 2])) --n;
    return n;
  };
  while (last >= 0 && rowLength(last) == 0) --last;
  int first = 0;
  while (first <= last && rowLength(first) == 0) ++first;
  for (int r = first; r <= last; ++r) {
    int current = 7;  // the terminal's own colours stand for light grey on black
    for (int c = 0, n = rowLength(r); c < n; ++c) {
      uint8_t ch = cells[r * kScreenColumns * 2 + c * 2];
      uint8_t attr = cells[r * kScreenColumns * 2 + c * 2 + 1];
      if (attr != current) {
        out += attr == 7 ? std::string("\x1b[0m") : SgrForAttribute(attr);
        current = attr;
      }
      out += Cp437Utf8(ch);
    }
    if (current != 7) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}

TerminalView::TerminalView(int fd, std::function<ScreenFrame()> source)
    : fd_(fd), source_(std::move(source)) {}

TerminalView::~TerminalView() {
  Restore();
  if (exitView == this) RestoreTerminalOnExit(nullptr);
}

bool TerminalView::Start() {
  if (state_ != State::Idle || fd_ < 0 || !isatty(fd_) ||
      RetryOnEintr([&] { return tcgetattr(fd_, &saved_); }) != 0)
    return false;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  Raw();
  state_ = State::Active;
  Send(kEnter);
  UpdateSize();
  renderer_.Invalidate();
  Draw();
  return true;
}

void TerminalView::Raw() {
  termios raw = saved_;
  // The sysop's Ctrl-C, Ctrl-S and Ctrl-Z are keys for the door, not for the terminal.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;  // with a non-blocking descriptor: "nothing yet" is EAGAIN, not EOF
  raw.c_cc[VTIME] = 0;
  RetryOnEintr([&] { return tcsetattr(fd_, TCSADRAIN, &raw); });
}

// TCSADRAIN sleeps until the output has gone: a hang-up or a stop arriving meanwhile
// must not leave the sysop's terminal raw.
void TerminalView::Cooked() {
  RetryOnEintr([&] { return tcsetattr(fd_, TCSADRAIN, &saved_); });
}

void TerminalView::Send(std::string_view bytes) {
  // A sysop's terminal that stops reading (a stalled remote session) must not stop the
  // door: what cannot go out within a moment is dropped and drawn again later in full.
  size_t done = 0;
  int waits = 0;
  while (done < bytes.size() && !broken_) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits < 10) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 50);
      ++waits;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      renderer_.Invalidate();
      return;
    }
    broken_ = true;  // hung up or closed: the door goes on without a mirror
  }
}

void TerminalView::UpdateSize() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    renderer_.SetSize(ws.ws_col, ws.ws_row);
  else
    renderer_.SetSize(kScreenColumns, kScreenRows);
}

void TerminalView::Draw() {
  if (state_ != State::Active || broken_) return;
  if (resized.exchange(false)) {
    UpdateSize();
    renderer_.Invalidate();
  }
  lastDrawUs_ = MonotonicMicroseconds();
  redrawOwed_ = false;
  std::string bytes = renderer_.Render(source_());
  if (!bytes.empty()) Send(bytes);
}

void TerminalView::Refresh() {
  if (state_ != State::Active || broken_) return;
  if (MonotonicMicroseconds() - lastDrawUs_ < kMinRedrawUs) {
    redrawOwed_ = true;
    return;
  }
  Draw();
}

uint64_t TerminalView::RedrawOwedInUs() {
  if (!redrawOwed_ || state_ != State::Active || broken_) return 0;
  uint64_t since = MonotonicMicroseconds() - lastDrawUs_;
  return since >= kMinRedrawUs ? 1 : kMinRedrawUs - since;
}

void TerminalView::Suspend() {
  if (state_ != State::Active) return;
  Send(kLeave);
  Cooked();
  state_ = State::Suspended;
  if (exitView == this) crashFd = -1;  // the terminal is as it was found meanwhile
}

void TerminalView::Resume() {
  if (state_ != State::Suspended) return;
  Raw();
  state_ = State::Active;
  if (exitView == this) crashFd = fd_;
  Send(kEnter);
  UpdateSize();
  renderer_.Invalidate();
  Draw();
}

void TerminalView::Restore() {
  if (state_ == State::Idle || state_ == State::Restored) return;
  if (state_ == State::Active) {
    Send(kLeave);
    // A message the door wrote on its console (a missing configuration file, say) stays
    // readable once the alternate screen is gone. Sent while output is still raw, so the
    // line ends go out as they are.
    if (plainTextOnRestore_) {
      ScreenFrame frame = source_();
      std::string text = TerminalRenderer::PlainText(frame.cells, frame.cursorRow);
      if (!text.empty()) Send(text);
    }
  }
  Cooked();
  state_ = State::Restored;
  if (exitView == this) crashFd = -1;
}

std::unique_ptr<ScreenView> MakeNoScreenView() { return std::make_unique<NoScreenView>(); }

void RestoreTerminalOnExit(TerminalView* view) {
  crashFd = -1;
  exitView = view;
  if (!view) return;
  if (!atexitRegistered) {
    std::atexit(RestoreAtExit);
    atexitRegistered = true;
  }
  // The crash handler must put back the mode the view found, not the raw one.
  crashTermios = view->saved_;
  if (view->state_ == TerminalView::State::Active) crashFd = view->fd_;
  struct sigaction sa {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace zuro
