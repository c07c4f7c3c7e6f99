#include "platform/keyboard_linux.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock_linux.h"
#include "platform/every_step.h"
#include "platform/program_end.h"
#include "platform/terminal_view.h"

namespace zuro {

namespace {

// The BIOS scan codes of one key, alone and with Shift, Ctrl and Alt (the enhanced
// keyboard's codes; Shift leaves the cursor keys as they are).
struct ScanSet {
  uint8_t plain, shift, ctrl, alt;
};

// clang-format off
enum Key : uint8_t { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
                     Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del, kKeyCount, NoKey = 0xFF };
// clang-format on

constexpr ScanSet kScans[kKeyCount] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
};

constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

uint8_t Pick(Key key, int mods) {
  const ScanSet& s = kScans[key];
  if (mods & (kAlt | kMeta)) return s.alt;
  if (mods & kCtrl) return s.ctrl;
  if (mods & kShift) return s.shift;
  return s.plain;
}

struct LetterKey {
  uint8_t final;
  Key key;
  int mods;
};

// ESC [ <final>, and ESC [ 1;m <final>.
constexpr LetterKey kCsiLetters[] = {
    {'A', Up, 0},         {'B', Down, 0},      {'C', Right, 0},   {'D', Left, 0},
    {'H', Home, 0},       {'F', End, 0},       {'P', F1, 0},      {'Q', F2, 0},
    {'R', F3, 0},         {'S', F4, 0},        {'a', Up, kShift}, {'b', Down, kShift},
    {'c', Right, kShift}, {'d', Left, kShift},  // rxvt
};

// ESC O <final>.
constexpr LetterKey kSs3Letters[] = {
    {'P', F1, 0},     {'Q', F2, 0},       {'R', F3, 0},        {'S', F4, 0},       {'A', Up, 0},
    {'B', Down, 0},   {'C', Right, 0},    {'D', Left, 0},      {'H', Home, 0},     {'F', End, 0},
    {'a', Up, kCtrl}, {'b', Down, kCtrl}, {'c', Right, kCtrl}, {'d', Left, kCtrl},  // rxvt
};

// ESC O <final> from the keypad in application mode: the character on the key.
struct KeypadKey {
  uint8_t final;
  uint8_t ch;
};
constexpr KeypadKey kKeypad[] = {
    {'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'}, {'X', '='}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// ESC [ <n> ~ (and rxvt's $ ^ @ endings).
struct NumberKey {
  int number;
  Key key;
  int mods;
};
constexpr NumberKey kCsiNumbers[] = {
    {1, Home, 0},
    {2, Ins, 0},
    {3, Del, 0},
    {4, End, 0},
    {5, PgUp, 0},
    {6, PgDn, 0},
    {7, Home, 0},
    {8, End, 0},
    {11, F1, 0},
    {12, F2, 0},
    {13, F3, 0},
    {14, F4, 0},
    {15, F5, 0},
    {17, F6, 0},
    {18, F7, 0},
    {19, F8, 0},
    {20, F9, 0},
    {21, F10, 0},
    {23, F11, 0},
    {24, F12, 0},
    // The Linux console and rxvt give Shift-F3 to Shift-F10 as F13 to F20.
    {25, F3, kShift},
    {26, F4, kShift},
    {28, F5, kShift},
    {29, F6, kShift},
    {31, F7, kShift},
    {32, F8, kShift},
    {33, F9, kShift},
    {34, F10, kShift},
};

// ESC <key>: Alt with that key.
struct AltKey {
  uint8_t ch;
  uint8_t scan;
};
constexpr AltKey kAltKeys[] = {
    {'q', 0x10}, {'w', 0x11},  {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
    {'i', 0x17}, {'o', 0x18},  {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
    {'g', 0x22}, {'h', 0x23},  {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
    {'c', 0x2E}, {'v', 0x2F},  {'b', 0x30}, {'n', 0x31}, {'m', 0x32}, {'1', 0x78}, {'2', 0x79},
    {'3', 0x7A}, {'4', 0x7B},  {'5', 0x7C}, {'6', 0x7D}, {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80},
    {'0', 0x81}, {'-', 0x82},  {'=', 0x83}, {'[', 0x1A}, {']', 0x1B}, {';', 0x27}, {'\'', 0x28},
    {'`', 0x29}, {'\\', 0x2B}, {',', 0x33}, {'.', 0x34}, {'/', 0x35}, {127, 0x0E}, {8, 0x0E},
    {13, 0x1C},  {9, 0xA5},
};

constexpr uint8_t kAltLeftBracket = 0x1A;
constexpr uint8_t kAltO = 0x18;
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kCtrlAt = 0x03;
constexpr int kMaxSequence = 32;

int AltScan(uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
  for (const AltKey& k : kAltKeys)
    if (k.ch == ch) return k.scan;
  return -1;
}

// The keys kept from the terminal before the kit takes them, like the BIOS buffer: past
// this the rest stays in the terminal's own input queue.
constexpr size_t kKeyBufferLimit = 256;
constexpr int kTickMs = 55;

}  // namespace

uint8_t KeyDecoder::TakeKey() {
  if (keys_.empty()) return 0;
  uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c));
}

void KeyDecoder::StartSequence(State state, bool alt) {
  state_ = state;
  alt_ = alt;
  for (int& p : params_) p = 0;
  paramCount_ = 0;
  odd_ = false;
  length_ = 0;
}

int KeyDecoder::Modifier(int paramIndex) const {
  int mods = alt_ ? kAlt : 0;
  if (paramIndex < paramCount_ && params_[paramIndex] >= 2)
    mods |= (params_[paramIndex] - 1) & 0x0F;
  return mods;
}

void KeyDecoder::Ground(uint8_t byte) {
  state_ = State::Ground;
  if (byte == 0x1B) {
    StartSequence(State::Escape, false);
  } else if (byte == 0x7F || byte == 0x08) {
    Char(8);
  } else if (byte == 0) {
    Extended(kCtrlAt);
  } else if (byte < 0x80) {
    Char(byte);
  } else {
    // A stray continuation byte or an invalid lead byte is dropped.
    char32_t cp = 0;
    if (utf8_.Take(byte, &cp) == Utf8Decoder::Step::Pending) state_ = State::Utf8;
  }
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::Ground: Ground(byte); return;

    case State::Escape:
      if (byte == '[') {
        StartSequence(State::Csi, false);
      } else if (byte == 'O') {
        StartSequence(State::Ss3, false);
      } else if (byte == 0x1B) {
        state_ = State::EscapeEscape;
      } else if (int scan = AltScan(byte); scan >= 0) {
        Extended(static_cast<uint8_t>(scan));
        state_ = State::Ground;
      } else {
        Char(27);
        Ground(byte);
      }
      return;

    case State::EscapeEscape:
      if (byte == '[') {
        StartSequence(State::Csi, true);
      } else if (byte == 'O') {
        StartSequence(State::Ss3, true);
      } else if (byte == 0x1B) {
        Char(27);  // three in a row: the first was a key of its own
      } else {
        Char(27);
        state_ = State::Escape;
        Feed(byte);
      }
      return;

    case State::Csi:
    case State::Ss3: {
      bool csi = state_ == State::Csi;
      if (byte == 0x1B) {  // a new sequence cuts the old one off
        StartSequence(State::Escape, false);
        return;
      }
      if (byte < 0x20 || byte >= 0x7F) {
        Ground(byte);
        return;
      }
      // Neither count goes past its limit: a sequence that never ends (a stuck key, a
      // flood of bytes) must not overflow them into a negative parameter index.
      if (length_ <= kMaxSequence) ++length_;
      if (length_ > kMaxSequence) odd_ = true;
      if (csi && length_ == 1 && byte == '[') {
        state_ = State::CsiLinux;
        return;
      }
      if (byte >= '0' && byte <= '9') {
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ <= kMaxParams) {
          int& p = params_[paramCount_ - 1];
          p = p * 10 + (byte - '0');
          if (p > 9999) p = 9999;
        }
        return;
      }
      if (byte == ';') {
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ <= kMaxParams) ++paramCount_;
        if (paramCount_ > kMaxParams) odd_ = true;
        return;
      }
      bool isFinal = (byte >= 0x40 && byte <= 0x7E) || (csi && byte == '$' && paramCount_ > 0);
      if (!isFinal) {
        odd_ = true;  // private markers and intermediates: reports, not keys
        return;
      }
      state_ = State::Ground;
      if (odd_) return;
      if (csi)
        FinishCsi(byte);
      else
        FinishSs3(byte);
      return;
    }

    case State::CsiLinux:
      state_ = State::Ground;
      if (byte >= 'A' && byte <= 'E')
        Extended(Pick(static_cast<Key>(F1 + (byte - 'A')), alt_ ? kAlt : 0));
      else if (byte == 0x1B)
        StartSequence(State::Escape, false);
      return;

    case State::Utf8: {
      char32_t cp = 0;
      switch (utf8_.Take(byte, &cp)) {
        case Utf8Decoder::Step::Pending: return;
        case Utf8Decoder::Step::CutShort: Ground(byte); return;  // the partial one is dropped
        case Utf8Decoder::Step::Malformed: state_ = State::Ground; return;
        case Utf8Decoder::Step::Character: {
          state_ = State::Ground;
          int ch = Cp437FromUnicode(cp);
          if (ch >= 0x80) Char(static_cast<uint8_t>(ch));
          return;
        }
      }
      return;
    }
  }
}

void KeyDecoder::FinishCsi(uint8_t final) {
  if (final == 'Z') {
    Extended(kShiftTab);
    return;
  }
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int mods = Modifier(1);
    if (final == '$') mods |= kShift;
    if (final == '^') mods |= kCtrl;
    if (final == '@') mods |= kCtrl | kShift;
    for (const NumberKey& k : kCsiNumbers)
      if (paramCount_ > 0 && k.number == params_[0]) {
        Extended(Pick(k.key, mods | k.mods));
        return;
      }
    return;  // paste marks and the like
  }
  for (const LetterKey& k : kCsiLetters)
    if (k.final == final) {
      // xterm puts the modifier second ("1;3P"); a few terminals put it first.
      int mods = paramCount_ >= 2 ? Modifier(1) : Modifier(0);
      Extended(Pick(k.key, mods | k.mods));
      return;
    }
}

void KeyDecoder::FinishSs3(uint8_t final) {
  int mods = paramCount_ >= 2 ? Modifier(1) : Modifier(0);
  for (const LetterKey& k : kSs3Letters)
    if (k.final == final) {
      Extended(Pick(k.key, mods | k.mods));
      return;
    }
  for (const KeypadKey& k : kKeypad)
    if (k.final == final) {
      Char(k.ch);
      return;
    }
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::Ground: return;
    case State::Escape: Char(27); break;
    case State::EscapeEscape:
      Char(27);
      Char(27);
      break;
    case State::Csi:
      if (length_ == 0) Extended(kAltLeftBracket);  // ESC [ and nothing after it: Alt-[
      break;
    case State::Ss3:
      if (length_ == 0) Extended(kAltO);  // ESC O and nothing after it: Alt-O
      break;
    case State::CsiLinux:
    case State::Utf8: break;  // a fragment: dropped
  }
  state_ = State::Ground;
}

LinuxKeyboard::LinuxKeyboard(int fd, ScreenView* view)
    : fd_(fd), view_(view) {}

int LinuxKeyboard::WakeFd() {
  if (!wakeFdMade_) {
    wakeFdMade_ = true;
    wakeFd_ = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  return wakeFd_;
}

LinuxKeyboard::~LinuxKeyboard() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

ZURO_EVERY_STEP void LinuxKeyboard::Pump() {
  if (fd_ >= 0) {
    uint8_t buffer[256];
    while (decoder_.KeysWaiting() < kKeyBufferLimit) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i]);
        lastByteUs_ = MonotonicMicroseconds();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      fd_ = -1;  // the terminal hung up: from now on the node has no sysop's keyboard
      break;
    }
  }
  if (decoder_.Holding() &&
      MonotonicMicroseconds() - lastByteUs_ >= KeyDecoder::kEscapeWaitMs * 1000ull)
    decoder_.Timeout();
}

ZURO_EVERY_STEP bool LinuxKeyboard::KeyPressed() {
  // The poll runs after every piece of output: a good moment to mirror the screen too
  // (the view itself keeps that to a few times a tick).
  if (view_) view_->Refresh();
  Pump();
  return decoder_.HasKey();
}

uint8_t LinuxKeyboard::ReadKey() {
  for (;;) {
    Pump();
    if (decoder_.HasKey()) return decoder_.TakeKey();
    if (PendingStopSignal()) return 13;
    if (view_) view_->Refresh();
    if (fd_ < 0) {
      timespec tick{0, kTickMs * 1000000L};
      nanosleep(&tick, nullptr);
      return 13;
    }
    int wait = kTickMs;
    if (decoder_.Holding()) {
      uint64_t waited = (MonotonicMicroseconds() - lastByteUs_) / 1000;
      wait = waited >= KeyDecoder::kEscapeWaitMs
                 ? 0
                 : KeyDecoder::kEscapeWaitMs - static_cast<int>(waited) + 1;
    }
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, wait);  // EINTR: round again, the stop signal is looked at first
  }
}

ZURO_EVERY_STEP void LinuxKeyboard::AddPollFds(std::vector<pollfd>& fds) {
  if (fd_ >= 0 && decoder_.KeysWaiting() < kKeyBufferLimit) fds.push_back({fd_, POLLIN, 0});
  // The kit takes one key per poll: the rest of a burst (a paste, the sysop typing ahead)
  // must not wait a tick each.
  if (decoder_.HasKey())
    if (int wake = WakeFd(); wake >= 0) fds.push_back({wake, POLLIN, 0});
}

}  // namespace zuro
