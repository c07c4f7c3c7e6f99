#include "kit/display/display_file.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kit/console/door_delay.h"
#include "kit/console/keyboard_poll.h"
#include "kit/display/backquote_grammar.h"
#include "kit/link/com.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {
ModuleState<DisplayState> ownDisplayState;

DisplayState& OwnDisplay() { return *ownDisplayState; }
}  // namespace

const DisplayState& DisplayStateOf() { return ownDisplayState.View(); }

void SetCodeFileStopKeys(std::string_view keys) { OwnDisplay().CodeFileStopKeys = keys; }
void SetCodeFileMore(bool more) { OwnDisplay().CodeFileMore = more; }

namespace {

constexpr size_t kReadChunk = 128;
// A display that neither pauses nor stops writes each buffer whole: it may read the file
// in larger blocks, which change nothing but the number of reads (the text device still
// takes the output 128 characters at a time and polls after each).
constexpr size_t kPlainReadChunk = 16384;
static_assert(kReadChunk <= kPlainReadChunk);
constexpr uint16_t kMorePrompt = 68;
constexpr size_t kMaxMorePrompt = 80;
constexpr uint8_t kScreenWidth = 80;

// One step of the search: the most recent attempt decides whether a file is found, and
// a file passed over is closed before the next attempt.
class Search {
 public:
  bool Found() const { return file_.IsOpen(); }
  void Try(const std::string& path) {
    file_.Close();
    DosOpen(path, DosAccess::Read, DosShare::DenyWrite, file_);
  }
  DosFile& File() { return file_; }

 private:
  DosFile file_;
};

bool IsExactName(std::string_view name) {
  return name.find_first_of("\\/.") != std::string_view::npos;
}

// The caller names a screen; which file is shown depends on the caller's terminal. The
// language's own directory comes first, then the door's, the current and the host's.
void FindScreen(std::string_view name, Search& s) {
  const std::string base(name);
  if (IsExactName(name)) {
    s.Try(base);
    return;
  }
  const bool ansi = CallStateOf().AnsiOn;
  const bool avatar = CallStateOf().AvatarOn;
  const bool rip = Get(ExitInfo(), exitinfo::RipMode);

  const std::string lang = AddBackslash(LanguageTextDir()) + base;
  s.Try(lang + ".RDU");
  if (rip) s.Try(lang + ".RIP");
  if (avatar && !s.Found()) s.Try(lang + ".AVT");
  if (ansi && !s.Found()) s.Try(lang + ".ANS");
  // A plain caller gets the plain form even where the kit's own form exists.
  if (!s.Found() || (!ansi && !avatar)) s.Try(lang + ".ASC");

  const std::string others[] = {
      CallStateOf().DoorDir + base,  // already ends in a backslash
      base,                          // the current directory
      AddBackslash(Get(HostConfig(), hostcfg::TextFilesDir)) + base,
  };
  for (const std::string& stem : others) {
    if (!s.Found()) s.Try(stem + ".RDU");
    if (avatar && !s.Found()) s.Try(stem + ".AVT");
    if (ansi && !s.Found()) s.Try(stem + ".ANS");
    if (!s.Found()) s.Try(stem + ".ASC");
  }
  if (!s.Found()) s.Try(base);
}

// The text a backquote code leaves on the screen is nothing; the prompt is erased by
// what it shows, not by how it is spelt.
size_t ShownLength(std::string_view text) { return backquote::WithoutCodes(text).size(); }

// The more prompt: its first three characters are the answer keys (continue, stop,
// non-stop), the text shown starts at its fifth. A language file may give it a colour
// code in front, which belongs to the text, not to the keys.
struct MorePrompt {
  std::string colour;
  std::string keys;  // upper case
  std::string shown;
};

MorePrompt LoadMorePrompt() {
  std::string text = Cut(LangPrompt(kMorePrompt), kMaxMorePrompt);
  MorePrompt p;
  if (text.size() >= 2 && text[0] == '`' && UpCaseChar(text[1]) == 'A') {
    size_t i = 2;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > 2 && i < text.size() && text[i] == ':') {
      p.colour = text.substr(0, i + 1);
      text.erase(0, i + 1);
    }
  }
  // Without three answer keys the prompt could never be answered.
  if (text.size() < 3) {
    p.colour.clear();
    text = std::string(kBuiltInMorePrompt);
  }
  p.keys = UpperCase(text.substr(0, 3));
  p.shown = text.size() > 4 ? text.substr(4) : std::string();
  return p;
}

enum class MoreAnswer { Continue, Stop, NonStop };

MoreAnswer AskMore(const MorePrompt& p) {
  const uint8_t attr = Console().TextAttr;
  Write("`A7:", p.colour, p.shown);
  MoreAnswer answer = MoreAnswer::Continue;
  for (;;) {
    char k = UpCaseChar(DoorReadKey());
    if (k == 0) {
      DoorReadKey();  // the scan code of an extended key
      continue;
    }
    if (k == '\r') k = p.keys[0];
    if (k == p.keys[0]) {
      answer = MoreAnswer::Continue;
      break;
    }
    if (k == p.keys[1]) {
      answer = MoreAnswer::Stop;
      break;
    }
    if (k == p.keys[2]) {
      answer = MoreAnswer::NonStop;
      break;
    }
  }
  std::string erase;
  const size_t shown = ShownLength(p.shown);
  for (size_t i = 0; i < shown; ++i) erase += "\b \b";
  Write("`A", static_cast<int>(attr), ":", erase);
  return answer;
}

// Counts screen lines the way the caller's terminal fills them.
struct PageCounter {
  uint8_t line = 1;
  uint8_t column = 1;

  void Count(uint8_t b) {
    switch (b) {
      case 7: break;
      case 8:
        if (column > 1) --column;
        break;
      case 10: ++line; break;
      case 12: line = 0, column = 0; break;
      case 13: column = 1; break;
      default: ++column; break;
    }
  }
};

struct Displaying {
  bool outermost;
  bool savedActive;
  bool savedMore;
};

// The file a display has open, as device and inode, whatever name found it: a DOS path,
// a native one or another spelling of the same file.
std::pair<uint64_t, uint64_t> FileIdentity(DosFile& file) {
  DosFile::Status st;
  if (!file.StatusAtOpen(st)) return {0, 0};
  return {st.device, st.inode};
}

// Keeps a file on the chain of nested displays for as long as it is being shown.
class OnShowingChain {
 public:
  explicit OnShowingChain(std::pair<uint64_t, uint64_t> id) {
    OwnDisplay().ShowingFiles.push_back(id);
  }
  OnShowingChain(const OnShowingChain&) = delete;
  OnShowingChain& operator=(const OnShowingChain&) = delete;
  ~OnShowingChain() { OwnDisplay().ShowingFiles.pop_back(); }
};

bool AlreadyShowing(std::pair<uint64_t, uint64_t> id) {
  return std::ranges::find(OwnDisplay().ShowingFiles, id) != OwnDisplay().ShowingFiles.end();
}

// Ends a display the way every outermost one ends: no stop keys left, nothing active.
void Leave(const Displaying& d) {
  if (d.outermost) SetStopKeys("");
  OwnDisplay().DisplayActive = d.savedActive;
  OwnDisplay().DisplayMoreNow = d.savedMore;
}

}  // namespace

uint8_t DisplayFile(std::string_view nameIn, std::string_view stopKeysIn, bool pause) {
  const std::string name = Cut(nameIn, kMaxText);
  const std::string stopKeys = Cut(stopKeysIn, kMaxText);
  Displaying d{!OwnDisplay().DisplayActive, OwnDisplay().DisplayActive,
               OwnDisplay().DisplayMoreNow};
  OwnDisplay().DisplayActive = true;
  OwnDisplay().DisplayMoreNow = pause;

  Search s;
  FindScreen(name, s);
  // A file already being shown further out would show itself without end, until the
  // stack gave out and the caller's record with it: inside itself it is not there.
  const auto identity = s.Found() ? FileIdentity(s.File()) : std::pair<uint64_t, uint64_t>{};
  if (!s.Found() || AlreadyShowing(identity)) {
    // Nothing shown, nothing changed.
    OwnDisplay().DisplayActive = d.savedActive;
    OwnDisplay().DisplayMoreNow = d.savedMore;
    return kDisplayNotFound;
  }
  OnShowingChain showing(identity);
  DosFile& file = s.File();
  // The size as the open found it, a moment ago.
  DosFile::Status opened;
  if (!file.StatusAtOpen(opened)) RunError(doserr::kInvalidHandle);
  const uint64_t size = opened.size;

  const MorePrompt prompt = LoadMorePrompt();
  if (d.outermost) SetStopKeys(stopKeys);

  // A page of no lines or of one line could never be filled, and the 8-bit line count
  // never reaches a page longer than 255 lines: such pages are not paused at all.
  const uint16_t screenLength = Get(ExitInfo(), exitinfo::ScreenLength);
  bool pausing = pause && screenLength >= 2 && screenLength <= 255;
  const uint8_t pageLines = static_cast<uint8_t>(pausing ? screenLength : 0);

  PageCounter page;
  std::string buffer;
  // What a read fills, left as it is until then: a screen is read 16 KB at a time.
  std::unique_ptr<char[]> chunk;
  uint64_t position = 0;
  bool atEnd = size == 0;
  for (;;) {
    if (atEnd && buffer.empty()) break;
    if (!stopKeys.empty() && StopKeyHit()) break;
    if (buffer.empty()) {
      const size_t want = !pausing && stopKeys.empty() ? kPlainReadChunk : kReadChunk;
      if (!chunk) chunk = std::make_unique_for_overwrite<char[]>(kPlainReadChunk);
      size_t got = 0;
      if (uint16_t err = file.Read(chunk.get(), want, got)) RunError(err);
      got = std::min(got, want);
      position += got;
      atEnd = got < want || position >= size;
      if (!pausing) {
        if (got > 0) Write(std::string_view(chunk.get(), got));
        continue;
      }
      buffer.assign(chunk.get(), got);
      if (buffer.empty()) continue;
    }
    size_t walked = 0;
    while (walked < buffer.size() && page.line < pageLines) {
      if (page.column == kScreenWidth) {
        // The terminal wraps here: a line without a line feed.
        ++page.line;
        page.column = 0;
      } else {
        page.Count(static_cast<uint8_t>(buffer[walked++]));
      }
    }
    if (walked > 0) Write(std::string_view(buffer).substr(0, walked));
    buffer.erase(0, walked);
    if (page.line == pageLines) {
      MoreAnswer answer = AskMore(prompt);
      if (answer == MoreAnswer::Stop) {
        if (uint16_t err = file.Close()) RunError(err);
        Leave(d);
        return kDisplayStoppedAtMore;
      }
      if (answer == MoreAnswer::NonStop) {
        pausing = false;
        OwnDisplay().DisplayMoreNow = false;
      }
      page.line = 1;
    }
  }
  if (uint16_t err = file.Close()) RunError(err);

  uint8_t result = kDisplayShown;
  if (!stopKeys.empty() && d.outermost && StopKeyHit())
    result = static_cast<uint8_t>(WaitStopKey());
  if (d.outermost) {
    // The caller's screen is only done when the link has sent it all. What the driver
    // still holds is handed to the line before each look, so a line that takes it at once
    // (a socket) is not made to wait a whole tick for a screen already gone.
    for (;;) {
      ComFlush();
      uint16_t status = ComStatus();
      if ((status & kFossilCarrierDetect) == 0 || (status & kFossilTransmitterEmpty) != 0) break;
      if (!stopKeys.empty()) {
        if (StopKeyHit()) break;
      } else {
        DoorPoll();
      }
      ReleaseTimeSlice();
    }
    if (StopKeyHit()) result = static_cast<uint8_t>(WaitStopKey());
    SetStopKeys("");
    FlushInput();
  }
  OwnDisplay().DisplayActive = d.savedActive;
  OwnDisplay().DisplayMoreNow = d.savedMore;
  return result;
}

}  // namespace zuro
