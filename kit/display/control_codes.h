// The embedded display codes: backquote codes and the host's control-character codes,
// expanded on the way out.
//
// Backquote codes ("`A14:", "`X+5:", "`S:") change colours, clear and move the cursor in
// the caller's emulation. The host's control-character codes are a Ctrl-F or Ctrl-K with
// one letter after it, replaced by an item of caller or system information, and a few
// single control characters that act: Ctrl-A waits for Enter, Ctrl-G beeps the caller,
// Ctrl-W waits a second, Ctrl-X runs a command (when the host permits it); Ctrl-K "!"
// shows a file named up to "|", Ctrl-K "[" takes a colour in two hex digits, Ctrl-K "]" a
// language prompt by its three-digit number.
//
// Every code may arrive split over any number of writes: the interpreter keeps what it
// has collected from one character to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

// What the interpreter is in the middle of, besides a backquote code.
enum class CodePending : uint8_t {
  None,
  CallerLetter,  // after Ctrl-F
  SystemLetter,  // after Ctrl-K
  FileName,      // after Ctrl-K "!", up to "|"
  Command,       // after Ctrl-X, up to "|"
  Colour,        // after Ctrl-K "[", two hex digits
  PromptNumber,  // after Ctrl-K "]", three digits
};

inline constexpr size_t kMaxCodeFileName = 80;
inline constexpr size_t kMaxCodeCommand = 80;

struct ControlCodeState {
  bool BackquoteCodesOn = true;
  bool ControlCodesOn = true;
  std::string Backquote;  // the backquote code being collected, backquote first
  CodePending Pending = CodePending::None;
  std::string Collected;  // the file name, command, colour or prompt number so far
  // Text that callers wrote (a message another node's caller left for this one) is being
  // shown: its colours and information codes work, but it may not run a program on this
  // node nor name a file to show.
  bool TextFromCallers = false;
};

// The state of this module, owned here; a fresh kit resets it.
const ControlCodeState& ControlCodeStateOf();

// The door's settings: backquote codes and the host's control-character codes taken in
// (on) or shown as they are (off).
void SetBackquoteCodesOn(bool on);
void SetControlCodesOn(bool on);

// While one lives, the text written is a caller's: the commands and file names in it are
// taken in and dropped. One that a caller's text left unfinished is dropped at the end, so
// the door's own output cannot complete it.
class CallersTextScope {
 public:
  CallersTextScope();
  ~CallersTextScope();
  CallersTextScope(const CallersTextScope&) = delete;
  CallersTextScope& operator=(const CallersTextScope&) = delete;

 private:
  bool saved_;
};

// One character in; the text that takes its place (often the character itself, nothing
// while a code is collected or when a code only acts). Texts of the sysop's own (language
// prompts, formatted dates) are written to standard output instead, so that their colour
// codes reach the caller as colour commands; the caller's own data is returned as it is.
std::string InterpretCode(char ch);

// While nothing is collected (CodesCollecting() false), InterpretCode hands straight back
// every character that is not marked here, by byte, under the present switches (backquote
// codes, control codes): the door device scans a buffer once for these and the AVATAR
// leads together and passes what lies between on whole.
bool CodesCollecting();
const std::array<bool, 256>& CodeStartBytes();

// What a line shows on the caller's screen, for the centring of a line: backquote codes
// taken out, and each information code's text in place of the code (at the front, as
// only the length counts).
std::string ShownText(std::string_view line);

}  // namespace zuro
