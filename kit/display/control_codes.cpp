// The display-code interpreter.
//
// Choices the display files of hosts leave open, made for what the caller's terminal and
// the sysop's screen should show:
//  - a backquote code longer than ten characters is shown as the text it is, the moment
//    it grows past ten, instead of being carried out on a cut-off parameter;
//  - the character that shows a backquote collection is no code goes on to the
//    control-character rules, so a Ctrl-F or Ctrl-K right after a stray backquote is
//    still expanded instead of reaching the caller as a raw control byte;
//  - a "G" or "D" code without a comma in its parameter does nothing;
//  - column and row 0 of the "X" and "Y" codes are taken as 1, as terminals take them,
//    so the sysop's screen and the caller's agree; an absolute column or row is otherwise
//    passed on as its low byte, and only a relative one below 1 is raised to 1;
//  - the text of a failed backquote code is text: it never goes into a Ctrl-F, Ctrl-K or
//    collection that waited for it, and a character that ended the code without being
//    one that acts is text too;
//  - a language prompt or date already being expanded further up shows nothing where it
//    is named again, and sysop's texts nest at most kMaxNestedTexts deep and
//    kMaxTextsBegun in all below one outermost text, so a .RAL file whose prompts name
//    themselves or each other cannot recurse or multiply without end;
//  - downloads per upload is 0 when the record's upload count makes the divisor 0;
//  - language prompts and formatted dates (the sysop's own texts, which carry colour
//    codes) are written through the output again, so their colours reach the caller as
//    colour commands; the caller's own data (names, addresses, comments) is shown as it
//    stands and never read for codes.
#include "kit/display/control_codes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "kit/console/door_delay.h"
#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/screen_region.h"
#include "kit/display/backquote_grammar.h"
#include "kit/display/display_file.h"
#include "kit/link/com.h"
#include "kit/output/local_emulation.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/session/records.h"
#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/every_step.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

ModuleState<ControlCodeState> ownControlCodeState;

ControlCodeState& OwnCodes() { return *ownControlCodeState; }

constexpr char kCtrlA = 1;
constexpr char kCtrlF = 6;
constexpr char kCtrlG = 7;
constexpr char kCtrlK = 11;
constexpr char kCtrlW = 23;
constexpr char kCtrlX = 24;
constexpr char kCtrlZ = 26;
constexpr char kCollectionEnd = '|';

// The control characters that begin a code or act; every other one is shown as it is.
constexpr bool ActsAsCode(uint8_t c) {
  constexpr uint32_t kActing = 1u << kCtrlA | 1u << kCtrlF | 1u << kCtrlG | 1u << kCtrlK |
                               1u << kCtrlW | 1u << kCtrlX | 1u << kCtrlZ;
  return c < 32 && (kActing >> c & 1u) != 0;
}

constexpr uint16_t kPromptOn = 117;
constexpr uint16_t kPromptOff = 118;
constexpr uint16_t kPromptSunday = 251;
constexpr uint16_t kPromptDateFormats = 476;
constexpr uint16_t kPromptNobody = 489;
constexpr uint16_t kPromptSexes = 651;

// What an information letter shows. A sysop's text may carry display codes of its own;
// source tells which text it is (a prompt by its number, a date by where it comes from),
// so that a text naming itself is caught.
struct Shown {
  std::string text;
  bool sysopText = false;
  uint32_t source = 0;
};

// Sources of the sysop's texts that are no prompt: above every prompt number.
constexpr uint32_t kDateSources = 0x10000;
constexpr uint32_t kTodaySource = kDateSources + ExitInfoRecord::kSize;

constexpr size_t kMaxNestedTexts = 8;
constexpr uint16_t kMaxTextsBegun = 16;

Shown Plain(std::string text) { return {std::move(text), false}; }
Shown Number(int32_t value) { return Plain(LongToStr(value)); }
Shown Prompt(uint16_t number) { return {LangPrompt(number), true, number}; }
Shown YesNo(bool on) { return Prompt(on ? kPromptOn : kPromptOff); }
Shown Date(StrField<8> field) {
  const ExitInfoRecord& rec = ExitInfo();
  return {FormatDate(Get(rec, field), Get(rec, exitinfo::DateFormat)), true,
          static_cast<uint32_t>(kDateSources + field.offset)};
}

// The first n characters a text shows, its codes kept where they stand.
std::string FirstShown(std::string_view text, size_t n) {
  std::string out;
  for (size_t i = 0; i < text.size() && n > 0;) {
    if (text[i] == backquote::kLead) {
      size_t end = backquote::SkipCode(text, i);
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      out.push_back(text[i++]);
      --n;
    }
  }
  return out;
}

// A damaged message base ends the door with its error, as any read failure on a file
// the door has open does; but not while a caller's text is shown, which would end this
// node's call, and every later one, whenever another node's caller liked. There the
// count is 0, as for a file that cannot be opened.
bool MessageBaseFault(uint16_t error) {
  if (error == doserr::kOk) return false;
  if (!OwnCodes().TextFromCallers) RunError(error);
  return true;
}

// The message base's summary, MSGINFO.BBS: three counts at its start.
uint16_t MsgInfoCount(Field<uint16_t> field) {
  DosFile file;
  const std::string path = AddBackslash(Get(HostConfig(), hostcfg::MsgBaseDir)) + "MsgInfo.Bbs";
  if (DosOpen(path, DosAccess::Read, DosShare::DenyWrite, file) != doserr::kOk) return 0;
  MsgInfoRecord info;
  size_t got = 0;
  if (MessageBaseFault(file.Read(info.bytes.data(), info.kSize, got))) return 0;
  // The host always writes the whole summary; a shorter file is a damaged message base.
  if (got < info.kSize && MessageBaseFault(doserr::kDiskRead)) return 0;
  if (MessageBaseFault(file.Close())) return 0;
  return Get(info, field);
}

// USERS.BBS holds one record per user.
uint64_t UserCount() {
  DosFile file;
  const std::string path = AddBackslash(Get(HostConfig(), hostcfg::MsgBaseDir)) + "Users.Bbs";
  if (DosOpen(path, DosAccess::Read, DosShare::DenyWrite, file) != doserr::kOk) return 0;
  uint64_t size = 0;
  if (MessageBaseFault(file.Size(size))) return 0;
  if (MessageBaseFault(file.Close())) return 0;
  return size / kUsersRecordSize;
}

// The name of group n (from 1) in FGROUPS.RA or MGROUPS.RA; empty on any failure.
std::string GroupName(std::string_view fileName, uint16_t group) {
  if (group == 0) return {};
  DosFile file;
  const std::string name(fileName);
  if (DosOpen(AddBackslash(CallStateOf().StartDir) + name, DosAccess::Read, DosShare::DenyWrite,
              file) != doserr::kOk &&
      DosOpen(AddBackslash(SystemDir()) + name, DosAccess::Read, DosShare::DenyWrite, file) !=
          doserr::kOk)
    return {};
  GroupRecord rec;
  size_t got = 0;
  if (file.Seek(static_cast<uint64_t>(group - 1) * GroupRecord::kSize) != doserr::kOk) return {};
  if (file.Read(rec.bytes.data(), rec.kSize, got) != doserr::kOk || got < rec.kSize) return {};
  return Get(rec, grouprec::Name);
}

// Downloads per upload as the host shows it; a damaged count never divides by zero.
int32_t PerUpload(int32_t down, int32_t up) {
  int64_t divisor = static_cast<int64_t>(up) + 1;
  if (divisor == 0) return 0;
  int64_t ratio = down / divisor;
  if (ratio > INT32_MAX || ratio < INT32_MIN) return 0;
  return static_cast<int32_t>(ratio);
}

std::string FirstName(const std::string& name) {
  size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}

// Ctrl-F and a letter: an item of the caller's record.
Shown CallerText(char letter) {
  const ExitInfoRecord& r = ExitInfo();
  namespace x = exitinfo;
  const uint8_t attr = Get(r, x::Attribute);
  const uint8_t attr2 = Get(r, x::Attribute2);
  switch (UpCaseChar(letter)) {
    case 'A': return Plain(Get(r, x::UserName));
    case 'W': return Plain(FirstName(Get(r, x::UserName)));
    case 'B': return Plain(Get(r, x::Location));
    case 'C': return Plain("Unknown");
    case 'D': return Plain(Get(r, x::DataPhone));
    case 'E': return Plain(Get(r, x::VoicePhone));
    case 'F': return Date(x::LastDate);
    case 'G': return Plain(Get(r, x::LastTime));
    case 'H': return Plain(FlagsToText(Get(r, x::FlagsA)));
    case 'I': return Plain(FlagsToText(Get(r, x::FlagsB)));
    case 'J': return Plain(FlagsToText(Get(r, x::FlagsC)));
    case 'K': return Plain(FlagsToText(Get(r, x::FlagsD)));
    case 'L': return Number(Get(r, x::Credit));
    case 'M': return Number(Get(r, x::MsgsPosted));
    case 'N': return Number(Get(r, x::LastRead));
    case 'O': return Number(Get(r, x::Security));
    case 'P': return Number(Get(r, x::NoCalls));
    case 'Q': return Number(Get(r, x::Uploads));
    case 'R': return Number(Get(r, x::UploadsK));
    case 'S': return Number(Get(r, x::Downloads));
    case 'T': return Number(Get(r, x::DownloadsK));
    case 'U': return Number(Get(r, x::Elapsed));
    case 'V': return Number(Get(r, x::ScreenLength));
    case 'X': return YesNo(attr & 0x08);
    case 'Y': return YesNo(attr & 0x04);
    case 'Z': return YesNo(attr & 0x02);
    case '0': return YesNo(attr & 0x40);
    case '1': return YesNo(attr & 0x80);
    case '2': return YesNo(attr2 & 0x01);
    case '8': return YesNo(attr2 & 0x02);
    case ';': return YesNo(attr2 & 0x04);
    case '(': return YesNo(attr2 & 0x80);
    case '3': return Plain(Get(r, x::Handle));
    case '4': return Date(x::FirstDate);
    case '5': return Date(x::BirthDate);
    case '6': return Date(x::SubDate);
    case '<': return Prompt(static_cast<uint16_t>(kPromptDateFormats + Get(r, x::DateFormat)));
    case '=': return YesNo(!Get(r, x::ForwardTo).empty());
    case '>': {
      std::string to = Get(r, x::ForwardTo);
      return to.empty() ? Prompt(kPromptNobody) : Plain(to);
    }
    case '?': return Number(PerUpload(Get(r, x::Downloads), Get(r, x::Uploads)));
    case '@': return Number(PerUpload(Get(r, x::DownloadsK), Get(r, x::UploadsK)));
    case '[': return Number(Get(r, x::DownloadLimit));
    case '\\': return Plain(Get(LanguageStateOf().Language, langrec::Name));
    case ']': return Plain(Get(r, x::Comment));
    case '$': return Plain(Get(r, x::Address1));
    case '%': return Plain(Get(r, x::Address2));
    case '&': return Plain(Get(r, x::Address3));
    case '\'': return Prompt(static_cast<uint16_t>(kPromptSexes + Get(r, x::Sex)));
    case '!': return Plain(std::string(1, static_cast<char>(Get(r, x::DefaultProtocol))));
    case '#': return Plain(GroupName("FGROUPS.RA", Get(r, x::FileGroup)));
    case ')': return Plain(GroupName("MGROUPS.RA", Get(r, x::MsgGroup)));
    default: return {};
  }
}

bool ActingSystemLetter(char letter) {
  switch (UpCaseChar(letter)) {
    case 'X':
    case '[':
    case ']':
    case '\\':
    case '!': return true;
    default: return false;
  }
}

// Ctrl-K and a letter that shows something: an item of the system's state.
Shown SystemText(char letter) {
  const ExitInfoRecord& r = ExitInfo();
  namespace x = exitinfo;
  switch (UpCaseChar(letter)) {
    case '1': return Number(Get(r, x::MsgArea));
    case '2': return Number(Get(r, x::FileArea));
    case 'A': return Number(Get(r, x::TotalCalls));
    case 'B': return Plain(Get(r, x::LastCaller));
    case 'C': return Number(MsgInfoCount(msginfo::TotalMsgs));
    case 'D': return Number(MsgInfoCount(msginfo::LowMsg));
    case 'E': return Number(MsgInfoCount(msginfo::HighMsg));
    case 'F': return Number(Get(r, x::NumberPages));
    case 'G':
    case 'S': {
      const uint8_t day = static_cast<uint8_t>(P().clock->Today().dayOfWeek % 7);
      Shown name = Prompt(static_cast<uint16_t>(kPromptSunday + day));
      if (UpCaseChar(letter) == 'S') name.text = FirstShown(name.text, 3);
      return name;
    }
    case 'H': return Plain(std::to_string(UserCount()));
    case 'I': return Plain(TimeStr());
    case 'J': return {FormatDate(DateStr(), Get(r, x::DateFormat)), true, kTodaySource};
    case 'M': return Number(Get(r, x::Elapsed));
    case 'N':
    case 'P': return Plain("00");
    case 'O': return Number(Get(r, x::TimeLeft));
    case 'R': return Number(Get(r, x::Baud));
    case 'V': return Plain(Get(r, x::EventStartTime));
    case 'W': return Plain(PadLeftWith(LongToStr(CallStateOf().NodeNumber), 2, '0'));
    default: return {};
  }
}

// Ctrl-K and a letter: acts, begins a collection, or shows.
Shown SystemLetter(char letter) {
  auto& s = OwnCodes();
  switch (UpCaseChar(letter)) {
    case 'X':
      // The carrier watch then ends the call; never for another node's caller.
      if (!CallStateOf().LocalMode && !s.TextFromCallers) ComSetDtr(false);
      return {};
    case '[': s.Pending = CodePending::Colour; return {};
    case ']': s.Pending = CodePending::PromptNumber; return {};
    case '\\': DoorClrEol(); return {};
    case '!': s.Pending = CodePending::FileName; return {};
    default: return SystemText(letter);
  }
}

// A file named by a code: inside a file being shown it is part of that display, with
// its pause setting and no stop keys of its own.
void ShowCodeFile(const std::string& name) {
  const DisplayState& d = DisplayStateOf();
  if (!d.DisplayActive)
    DisplayFile(name, d.CodeFileStopKeys, d.CodeFileMore);
  else
    DisplayFile(name, "", d.DisplayMoreNow);
}

// A command named by a code runs on a cleared local screen, which comes back as it was;
// the caller's screen is not touched.
void RunCodeCommand(const std::string& command) {
  auto saved = SaveScreenRegion(1, 1, 80, 25);
  crt::ClrScr();
  RunProgram(command);
  RestoreScreenRegion(std::move(saved));
}

// Adds ch to a name or command up to its limit; the rest of a longer one is lost.
void Collect(char ch, size_t limit) {
  auto& s = OwnCodes();
  if (s.Collected.size() < limit) s.Collected.push_back(ch);
}

// Takes what has been collected and ends the collection, before anything it starts
// writes through the output again.
std::string TakeCollected() {
  auto& s = OwnCodes();
  std::string text;
  text.swap(s.Collected);
  s.Pending = CodePending::None;
  return text;
}

// The control-character rules, for a character the backquote layer did not take.
Shown ControlCharacter(char ch) {
  auto& s = OwnCodes();
  if (!s.ControlCodesOn) return Plain(std::string(1, ch));
  switch (s.Pending) {
    case CodePending::FileName:
      if (ch != kCollectionEnd)
        Collect(ch, kMaxCodeFileName);
      else if (std::string name = TakeCollected(); !s.TextFromCallers)
        ShowCodeFile(name);
      return {};
    case CodePending::Command:
      if (ch != kCollectionEnd)
        Collect(ch, kMaxCodeCommand);
      else if (std::string command = TakeCollected(); !s.TextFromCallers)
        RunCodeCommand(command);
      return {};
    case CodePending::Colour:
      s.Collected.push_back(UpCaseChar(ch));
      if (s.Collected.size() == 2) {
        Console().TextAttr = HexToByte(TakeCollected());
        SendColour();
      }
      return {};
    case CodePending::PromptNumber: {
      s.Collected.push_back(UpCaseChar(ch));
      if (s.Collected.size() < 3) return {};
      int32_t number = StrToLong(TakeCollected());
      if (number < 1 || number > UINT16_MAX) return {};
      return Prompt(static_cast<uint16_t>(number));
    }
    case CodePending::SystemLetter: s.Pending = CodePending::None; return SystemLetter(ch);
    case CodePending::CallerLetter: s.Pending = CodePending::None; return CallerText(ch);
    case CodePending::None: break;
  }
  switch (ch) {
    // A caller's text waits only where its shower lets it (a message's own Ctrl-A).
    case kCtrlA:
      if (!s.TextFromCallers) WaitKeyIn("\r");
      return {};
    case kCtrlF: s.Pending = CodePending::CallerLetter; return {};
    case kCtrlG: ComSendChar(kCtrlG); return {};  // the caller's bell; the console stays quiet
    case kCtrlK: s.Pending = CodePending::SystemLetter; return {};
    case kCtrlW:
      if (!s.TextFromCallers) DoorDelay(1000);
      return {};
    case kCtrlX:
      if (Get(HostConfig(), hostcfg::CommandsInText)) s.Pending = CodePending::Command;
      return {};
    case kCtrlZ: return {};
    default: return Plain(std::string(1, ch));
  }
}

int16_t Parameter(std::string_view text) { return static_cast<int16_t>(StrToLong(text)); }
bool Relative(std::string_view text) { return !text.empty() && (text[0] == '+' || text[0] == '-'); }
uint8_t Low8(int value) { return static_cast<uint8_t>(value & 0xFF); }

// A column or row of a move code: relative to where the cursor is (never before the
// first), or absolute, passed on as its low byte; column or row 0 is the first. The "G"
// code raises absolute values below 1 as well.
uint8_t Place(std::string_view text, uint8_t current, bool raiseAbsolute) {
  int value = Parameter(text);
  const bool relative = Relative(text);
  if (relative) value += current;
  if ((relative || raiseAbsolute) && value < 1) value = 1;
  uint8_t place = Low8(value);
  return place == 0 ? 1 : place;
}

// A complete backquote code: its letter and parameter, without the backquote and colon.
void CarryOutBackquote(std::string_view code) {
  const char letter = UpCaseChar(code[0]);
  const std::string_view param = code.substr(1);
  const size_t comma = param.find(',');
  switch (letter) {
    case 'A':
      if (CallStateOf().AnsiOn || CallStateOf().AvatarOn)
        Console().TextAttr = Low8(Parameter(param));
      SendColour();
      break;
    case 'B': DoorTextBackground(Low8(Parameter(param))); break;
    case 'F': DoorTextColor(Low8(Parameter(param))); break;
    case 'H': DoorHighVideo(); break;
    case 'L': DoorLowVideo(); break;
    case 'E': DoorClrEol(); break;
    case 'S': DoorClrScr(); break;
    case 'C': break;  // centring is the output's business, at the start of a write
    case 'X': DoorGotoXY(Place(param, CursorColumn(), false), CursorRow()); break;
    case 'Y': DoorGotoXY(CursorColumn(), Place(param, CursorRow(), false)); break;
    case 'G':
      if (comma == std::string_view::npos) break;
      {
        uint8_t column = Place(param.substr(0, comma), CursorColumn(), true);
        uint8_t row = Place(param.substr(comma + 1), CursorRow(), true);
        DoorGotoXY(column, row);
      }
      break;
    case 'D':
      if (comma == std::string_view::npos) break;
      DoorRepeatChar(static_cast<char>(Low8(Parameter(param.substr(0, comma)))),
                     Low8(Parameter(param.substr(comma + 1))));
      break;
    default: break;
  }
}

// Takes the backquote code collected so far and ends the collection.
std::string TakeBackquote() {
  std::string text;
  text.swap(OwnCodes().Backquote);
  return text;
}

// One character of a backquote code being collected (ch is a code character). Gives
// the text to show when the collection turns out to be no code.
std::string CollectBackquote(char ch) {
  auto& s = OwnCodes();
  // Longer than any code: it was text all along.
  if (s.Backquote.size() >= backquote::kMaxCode) return TakeBackquote() + ch;
  s.Backquote.push_back(ch);
  const size_t n = s.Backquote.size();
  if (n == 2 && !backquote::IsLetter(s.Backquote[1])) {
    std::string text = TakeBackquote();
    return text == "``" ? std::string(1, backquote::kLead) : text;
  }
  if (n > 2 && !backquote::IsParameterOrColon(s.Backquote.back())) return TakeBackquote();
  if (ch != backquote::kEnd) return {};
  // The code is complete: it is emptied before it acts, since what it does may write
  // through the output again.
  const std::string code = TakeBackquote();
  CarryOutBackquote(std::string_view(code).substr(1, code.size() - 2));
  return {};
}

// Writes text through the output exactly as it stands, codes not read and nothing pending
// fed: for text that was already shown to be no code but must come out before a text
// written after it.
void WriteAsText(const std::string& text) {
  auto& s = OwnCodes();
  const bool backquotes = s.BackquoteCodesOn;
  const bool controls = s.ControlCodesOn;
  s.BackquoteCodesOn = false;
  s.ControlCodesOn = false;
  Write(text);
  s.BackquoteCodesOn = backquotes;
  s.ControlCodesOn = controls;
}

// Writes a sysop's text (a prompt, a date) through the output, its codes read, unless
// the same text is already being expanded further up or the nesting has gone as deep or
// as wide as any real prompt file needs: then it shows nothing.
void WriteSysopText(const Shown& shown) {
  auto& s = OwnCodes();
  if (s.TextsExpanding.empty()) s.TextsBegun = 0;
  if (s.TextsExpanding.size() >= kMaxNestedTexts || s.TextsBegun >= kMaxTextsBegun) return;
  if (std::find(s.TextsExpanding.begin(), s.TextsExpanding.end(), shown.source) !=
      s.TextsExpanding.end())
    return;
  ++s.TextsBegun;
  s.TextsExpanding.push_back(shown.source);
  // Popped however the write ends (a hang-up or a fault inside it unwinds through here).
  struct Expanding {
    std::vector<uint32_t>& stack;
    ~Expanding() { stack.pop_back(); }
  } expanding{s.TextsExpanding};
  Write(shown.text);
}

// For the measure of a centred line: the text a Ctrl-F or Ctrl-K pair (code, letter)
// shows, without acting and without touching the interpreter's state. Letters that act
// instead of showing (hang up, clear to the end of the line, the colour, prompt-number
// and file collections) show nothing here; the measure skips what they collect itself.
std::string ShownByInformationCode(char code, char letter) {
  if (!OwnCodes().ControlCodesOn) return std::string{code, letter};
  Shown shown;
  if (code == kCtrlF)
    shown = CallerText(letter);
  else if (code == kCtrlK && !ActingSystemLetter(letter))
    shown = SystemText(letter);
  return shown.sysopText ? backquote::WithoutCodes(shown.text) : shown.text;
}

// The text a language prompt shows, its colour codes taken out.
std::string ShownByPrompt(uint16_t number) { return backquote::WithoutCodes(LangPrompt(number)); }

// The text a Ctrl-F or Ctrl-K pair shows, for the measure. The interpreter is asked
// what the pair shows without being fed it: fed here, the Ctrl-K letters that act rather
// than show (hang up, clear to the end of the line, and the colour, prompt and file
// collections) would act twice, and a collection begun here would swallow the line's text
// when it is output. The characters those letters collect are skipped too; a prompt
// asked for by number counts with what it shows, a file with nothing. Returns how many
// characters after the pair were skipped.
size_t MeasurePair(std::string_view rest, char code, char letter, std::string& shown) {
  shown.clear();
  if (code == kCtrlK && OwnCodes().ControlCodesOn) {
    switch (UpCaseChar(letter)) {
      case '[': return std::min<size_t>(2, rest.size());
      case ']': {
        if (rest.size() < 3) return rest.size();
        int32_t number = StrToLong(UpperCase(rest.substr(0, 3)));
        if (number >= 1 && number <= UINT16_MAX)
          shown = ShownByPrompt(static_cast<uint16_t>(number));
        return 3;
      }
      case '!': {
        size_t bar = rest.find(kCollectionEnd);
        return bar == std::string_view::npos ? rest.size() : bar + 1;
      }
      default: break;
    }
  }
  shown = ShownByInformationCode(code, letter);
  return 0;
}

// Whether InterpretCode would hand this character straight back, with nothing collected
// and nothing begun.
bool CodePassesOn(char ch) {
  const ControlCodeState& s = OwnCodes();
  if (!s.Backquote.empty() || s.Pending != CodePending::None) return false;
  if (ch == backquote::kLead) return !s.BackquoteCodesOn;
  return !s.ControlCodesOn || !ActsAsCode(static_cast<uint8_t>(ch));
}

}  // namespace

const ControlCodeState& ControlCodeStateOf() { return ownControlCodeState.View(); }

void SetBackquoteCodesOn(bool on) { OwnCodes().BackquoteCodesOn = on; }
void SetControlCodesOn(bool on) { OwnCodes().ControlCodesOn = on; }

ZURO_EVERY_STEP bool CodesCollecting() {
  const ControlCodeState& s = OwnCodes();
  return !s.Backquote.empty() || s.Pending != CodePending::None;
}

// A character that passes on leaves nothing collected, so the next one meets the same
// state: most of a screen file passes this way.
ZURO_EVERY_STEP const std::array<bool, 256>& CodeStartBytes() {
  static_assert(!ActsAsCode(static_cast<uint8_t>(backquote::kLead)));
  static_assert([] {
    for (int c = kCodeStartControlsBelow; c < 256; ++c)
      if (ActsAsCode(static_cast<uint8_t>(c))) return false;
    return true;
  }());
  using Starts = std::array<bool, 256>;
  static constexpr std::array<Starts, 4> kStarts = [] {
    std::array<Starts, 4> all{};
    for (size_t setting = 0; setting < all.size(); ++setting)
      for (size_t c = 0; c < 256; ++c)
        all[setting][c] = ((setting & 1) != 0 && c == static_cast<uint8_t>(backquote::kLead)) ||
                          ((setting & 2) != 0 && ActsAsCode(static_cast<uint8_t>(c)));
    return all;
  }();
  const ControlCodeState& s = OwnCodes();
  return kStarts[(s.BackquoteCodesOn ? 1 : 0) | (s.ControlCodesOn ? 2 : 0)];
}

void WriteCallersText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) {
      shown += '^';
      shown += b == 127 ? '?' : static_cast<char>(b + 64);
    } else {
      shown += c;
    }
  }
  auto& s = OwnCodes();
  struct Restore {
    ControlCodeState& s;
    bool backquotes = s.BackquoteCodesOn, controls = s.ControlCodesOn;
    ~Restore() { s.BackquoteCodesOn = backquotes, s.ControlCodesOn = controls; }
  } restore{s};
  s.BackquoteCodesOn = false;
  s.ControlCodesOn = false;
  // The device centres a write that begins with a backquote, "C" and ":": each backquote
  // goes in a write of its own, so no part of the text ever begins a write with one.
  size_t from = 0;
  while (from < shown.size()) {
    if (shown[from] == backquote::kLead) {
      Write(backquote::kLead);
      ++from;
      continue;
    }
    size_t to = shown.find(backquote::kLead, from);
    if (to == std::string::npos) to = shown.size();
    Write(std::string_view(shown).substr(from, to - from));
    from = to;
  }
}

std::string InterpretCode(char ch) {
  auto& s = OwnCodes();
  if (CodePassesOn(ch)) return std::string(1, ch);
  if (s.BackquoteCodesOn && (!s.Backquote.empty() || ch == backquote::kLead)) {
    if (backquote::IsCollected(ch)) return CollectBackquote(ch);
    // Not a code after all: shown as the text it was, whatever waits for the character
    // after the code, and so is ch unless it is a control character that acts.
    std::string text = TakeBackquote();
    if (!s.ControlCodesOn || !ActsAsCode(static_cast<uint8_t>(ch))) return text + ch;
    // Whatever ch does or shows comes after the text, on both screens.
    WriteAsText(text);
  }
  Shown shown = ControlCharacter(ch);
  if (!shown.sysopText) return shown.text;
  if (!shown.text.empty()) WriteSysopText(shown);
  return {};
}

CallersTextScope::CallersTextScope()
    : savedFromCallers_(OwnCodes().TextFromCallers),
      savedBackquote_(std::move(OwnCodes().Backquote)),
      savedPending_(OwnCodes().Pending),
      savedCollected_(std::move(OwnCodes().Collected)),
      savedAvatarCommand_(TakeAvatarCommand()) {
  auto& s = OwnCodes();
  s.TextFromCallers = true;
  s.Backquote.clear();
  s.Pending = CodePending::None;
  s.Collected.clear();
}

CallersTextScope::~CallersTextScope() {
  auto& s = OwnCodes();
  s.TextFromCallers = savedFromCallers_;
  s.Backquote = std::move(savedBackquote_);
  s.Pending = savedPending_;
  s.Collected = std::move(savedCollected_);
  PutBackAvatarCommand(std::move(savedAvatarCommand_));
}

std::string ShownText(std::string_view line) {
  std::string measure = backquote::WithoutCodes(line);
  // Each information code's text goes to the front; only the length counts.
  std::string front, kept, shown;
  for (size_t i = 0; i < measure.size(); ++i) {
    char c = measure[i];
    if (c != kCtrlF && c != kCtrlK) {
      kept.push_back(c);
      continue;
    }
    // A code split off by the end of the write shows nothing in this line.
    if (i + 1 >= measure.size()) break;
    std::string_view rest = std::string_view(measure).substr(i + 2);
    size_t skipped = MeasurePair(rest, c, measure[i + 1], shown);
    front.insert(0, shown);
    i += 1 + skipped;
  }
  return front + kept;
}

}  // namespace zuro
