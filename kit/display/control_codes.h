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
#include <vector>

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
  // shown: its colours and information codes work, but it may not hang up the line, run
  // a program on this node, name a file to show, wait, or end the door through a damaged
  // host file.
  bool TextFromCallers = false;
  // The sysop's texts (language prompts, formatted dates) being expanded, outermost
  // first, and how many have been begun since the outermost one: a prompt that names
  // itself, or a chain of prompts naming each other, ends here instead of in the stack.
  std::vector<uint32_t> TextsExpanding;
  uint16_t TextsBegun = 0;
};

// The state of this module, owned here; a fresh kit resets it.
const ControlCodeState& ControlCodeStateOf();

// The door's settings: backquote codes and the host's control-character codes taken in
// (on) or shown as they are (off).
void SetBackquoteCodesOn(bool on);
void SetControlCodesOn(bool on);

// While one lives, the text written is a caller's: its colours, cursor moves and
// information codes work; hang-up, commands, file names and waits in it are taken in and
// dropped. It starts with nothing of the door's codes or AVATAR commands pending, and
// what it leaves unfinished is dropped at the end: the door's own output and the caller's
// text never complete each other's codes (an AVATAR pattern repeat completed by the door
// would replay the caller's codes as the door's).
class CallersTextScope {
 public:
  CallersTextScope();
  ~CallersTextScope();
  CallersTextScope(const CallersTextScope&) = delete;
  CallersTextScope& operator=(const CallersTextScope&) = delete;

 private:
  bool savedFromCallers_;
  std::string savedBackquote_;
  CodePending savedPending_;
  std::string savedCollected_;
  std::string savedAvatarCommand_;
};

// Writes text that a caller typed (a one-liner, a name, a chat line) so that every other
// caller sees it exactly as typed: nothing in it is read as a code. Backquotes show as
// backquotes, and each control character (a Ctrl-F or Ctrl-K code, an AVATAR command's
// lead, an ANSI escape) shows as a caret and its letter, "^F", never reaching a terminal
// as the control it is.
void WriteCallersText(std::string_view text);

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
// Every byte CodeStartBytes marks is the backquote or a control character below this one
// (the escape, which starts no code, is the first above them), so a scan may pass over all
// other bytes without looking them up.
inline constexpr uint8_t kCodeStartControlsBelow = 27;

// What a line shows on the caller's screen, for the centring of a line: backquote codes
// taken out, and each information code's text in place of the code (at the front, as
// only the length counts).
std::string ShownText(std::string_view line);

}  // namespace zuro
