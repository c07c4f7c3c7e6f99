// The sysop's keyboard: the controlling terminal in raw mode, its bytes decoded into the
// keys a PC keyboard gives. An ordinary character is itself; an extended key is 0 and then
// its BIOS scan code.
//
// Recognised, in the forms xterm, the VT220 family, rxvt and the Linux console send:
//   F1-F12            ESC O P..S, ESC [ 11~..24~, ESC [ [A..E, ESC [ 1;mP..S
//   arrows            ESC [ A..D, ESC O A..D (application cursor mode)
//   Home End          ESC [ H / F, ESC O H / F, ESC [ 1~ 4~ 7~ 8~
//   Ins Del PgUp PgDn ESC [ 2~ 3~ 5~ 6~
//   Shift-Tab         ESC [ Z
//   Shift, Ctrl, Alt  xterm's ";m" parameter, rxvt's $ ^ @ endings and ESC prefix
//   Alt + key         ESC and the key (letters, digits, - = [ ] ; ' ` \ , . /, Backspace,
//                     Enter, Tab); ESC O and ESC [ alone, after the wait, are Alt-O, Alt-[
//   keypad            ESC O p..y, j..o, X, M in application keypad mode, as the digits and
//                     signs (M is Enter)
// Deviations from a PC keyboard, on purpose:
//   - Backspace is 8 whether the terminal sends 127 or 8; Enter is 13, Ctrl-J stays 10;
//   - Ctrl-@ (byte 0) is the extended key 0, 03h, as the BIOS reports Ctrl-2;
//   - a lone ESC is only known to be one after a short wait with no byte after it;
//   - UTF-8 of a character code page 437 has above 127 becomes that character; other
//     non-ASCII input, and sequences that mean nothing here (mouse, focus, paste marks),
//     are dropped rather than handed to the door as stray bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "platform/utf8_decoder.h"

namespace zuro {

class KeyDecoder {
 public:
  // How long a partial sequence (above all a lone ESC) waits for its next byte.
  static constexpr int kEscapeWaitMs = 50;

  void Feed(uint8_t byte);
  void Feed(std::string_view bytes);
  // No byte came for kEscapeWaitMs: what is held is taken as complete.
  void Timeout();
  // A partial sequence waits for more bytes or for the timeout.
  bool Holding() const { return state_ != State::Ground; }

  bool HasKey() const { return !keys_.empty(); }
  size_t KeysWaiting() const { return keys_.size(); }
  uint8_t TakeKey();

 private:
  enum class State { Ground, Escape, EscapeEscape, Csi, CsiLinux, Ss3, Utf8 };
  static constexpr int kMaxParams = 4;

  void Ground(uint8_t byte);
  void StartSequence(State state, bool alt);
  void FinishCsi(uint8_t final);
  void FinishSs3(uint8_t final);
  void Char(uint8_t ch) { keys_.push_back(ch); }
  void Extended(uint8_t scan) {
    keys_.push_back(0);
    keys_.push_back(scan);
  }
  int Modifier(int paramIndex) const;

  State state_ = State::Ground;
  std::deque<uint8_t> keys_;
  // The sequence being read.
  bool alt_ = false;  // ESC ESC [ ...: rxvt's Alt
  int params_[kMaxParams] = {};
  int paramCount_ = 0;  // parameters begun
  bool odd_ = false;    // private or intermediate bytes: no key of ours
  int length_ = 0;
  Utf8Decoder utf8_;  // a character the terminal sends in UTF-8
};

// The keyboard on a terminal descriptor (not closed by the keyboard; -1 for none). While
// it waits for a key it keeps view, if any, up to date.
//
// Without a terminal (a headless node, or the terminal is the caller's line) no key ever
// comes: KeyPressed is false, and ReadKey sleeps one BIOS tick and answers Enter, as if an
// absent sysop let a prompt go by. With a terminal, ReadKey waits for a key, in slices of
// a tick so that a request from the host to end is seen; then it answers Enter at once,
// and the poll that follows ends the door.
class LinuxKeyboard : public Keyboard {
 public:
  LinuxKeyboard(int fd, ScreenView* view);
  ~LinuxKeyboard() override;
  LinuxKeyboard(const LinuxKeyboard&) = delete;
  LinuxKeyboard& operator=(const LinuxKeyboard&) = delete;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  bool HoldingPartOfAKey() override { return decoder_.Holding(); }

 private:
  void Pump();

  int fd_;
  ScreenView* view_;
  KeyDecoder decoder_;
  uint64_t lastByteUs_ = 0;
  // Always readable: offered to the sleep while keys already read from the terminal wait
  // in the decoder, which the terminal's own descriptor no longer shows. Made the first
  // time keys wait so (most doors never have a sysop typing ahead), at most once.
  int WakeFd();
  int wakeFd_ = -1;
  bool wakeFdMade_ = false;
};

}  // namespace zuro
