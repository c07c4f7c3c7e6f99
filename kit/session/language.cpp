#include "kit/session/language.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "kit/util/module_state.h"
#include "kit/util/strings.h"
#include "platform/platform.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

struct BuiltIn {
  uint16_t number;
  std::string_view text;
};

// The kit's own English texts, for a prompt the caller's language file lacks or when
// there is no language file at all. Only prompts the kit or a display code can ask for
// are here; trailing blanks are part of the texts.
constexpr std::array<BuiltIn, 87> kDefaultPrompts{{
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {272, "There is no message text!"},
    {273, "Delete starting at line #"},
    {274, "Delete ending   at line #"},
    {275, "Enter line # to edit"},
    {276, "Maximum length exceeded!"},
    {283, "Begin your message now. Words are wrapped automaticaly."},
    {284, "Maximum of"},
    {285, "lines"},
    {286, "characters per line"},
    {287, "Functions available:"},
    {288, "lines in text"},
    {289, "D Delete"},
    {290, "E Edit line"},
    {291, "R Replace"},
    {292, "I Insert"},
    {293, "H Help"},
    {294, "C Continue"},
    {295, "L List text"},
    {296, "S Save"},
    {297, "Q Quit"},
    {298, "Select:"},
    {299, "Are you sure"},
    {301, "Saving message to disk ..."},
    {302, "Subject :"},
    {303, "Enter the name to use :"},
    {304, "Verifying user ..."},
    {305, "You can't use another user's name!"},
    {306, "You can't use that name, try another"},
    {307, "To      :"},
    {322, "From    :"},
    {332, "Private"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
    {651, "Unknown"},
    {652, "Male"},
    {653, "Female"},
}};

constexpr std::array<uint16_t, kDefaultPrompts.size()> MakeNumbers() {
  std::array<uint16_t, kDefaultPrompts.size()> numbers{};
  for (size_t i = 0; i < kDefaultPrompts.size(); ++i) numbers[i] = kDefaultPrompts[i].number;
  return numbers;
}
constexpr auto kDefaultNumbers = MakeNumbers();

constexpr bool Ascending() {
  for (size_t i = 1; i < kDefaultNumbers.size(); ++i)
    if (kDefaultNumbers[i - 1] >= kDefaultNumbers[i]) return false;
  return true;
}
static_assert(Ascending(), "the built-in table is searched by number");

constexpr uint8_t kPromptMarker = 255;  // marks the end of a prompt's answer keys

ModuleState<LanguageState> state;

LanguageState& OwnLanguage() { return *state; }

enum class ReadResult { Ok, Outside, Failed };

// Reads size bytes at offset, but never past the end of the file: bytes beyond it are
// simply not there. Outside when offset itself is not inside the file.
ReadResult ReadAt(DosFile& file, uint64_t fileSize, uint64_t offset, size_t size,
                  std::string& out) {
  out.clear();
  if (offset >= fileSize) return ReadResult::Outside;
  size_t available = static_cast<size_t>(std::min<uint64_t>(size, fileSize - offset));
  if (file.Seek(offset) != doserr::kOk) return ReadResult::Failed;
  out.resize(available);
  size_t got = 0;
  if (file.Read(out.data(), available, got) != doserr::kOk) return ReadResult::Failed;
  out.resize(got);
  return ReadResult::Ok;
}

uint16_t Word(const std::string& two) {
  return static_cast<uint16_t>(static_cast<uint8_t>(two[0]) | (static_cast<uint8_t>(two[1]) << 8));
}

// The stored text of prompt n with its colour code. A prompt whose pointers or colour
// byte lie outside the file has no stored text (Outside): a damaged file must never make
// the kit read past its end.
ReadResult StoredPrompt(uint16_t n, std::string& text) {
  LanguageState& l = OwnLanguage();
  text.clear();
  // The size the file had when it was opened, as its prompt count: every read is held
  // within it, and a file cut short since only gives shorter texts.
  DosFile::Status opened;
  if (!l.PromptFile.StatusAtOpen(opened)) return ReadResult::Failed;
  const uint64_t fileSize = opened.size;

  // The prompt's pointer and the next one (the last prompt runs to the end of the file),
  // read together.
  const bool last = n == l.PromptCount;
  std::string bytes;
  ReadResult r = ReadAt(l.PromptFile, fileSize, 2ull * n, last ? 2 : 4, bytes);
  if (r != ReadResult::Ok) return r;
  if (bytes.size() < (last ? 2u : 4u)) return ReadResult::Outside;
  uint64_t start = RalPointerToOffset(Word(bytes));
  uint64_t end = last ? fileSize + 1 : RalPointerToOffset(Word(bytes.substr(2)));
  // Only the low 8 bits of the length count: an end before the start wraps, a prompt
  // longer than 255 characters is cut.
  size_t length = static_cast<uint8_t>(end - start - 1);

  // The colour byte and the text after it, in one read; what lies past the end of the
  // file is simply not there.
  r = ReadAt(l.PromptFile, fileSize, start, 1 + length, text);
  if (r != ReadResult::Ok) return r;
  uint8_t colour = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
  if (!text.empty()) text.erase(0, 1);

  bool hasMarker = text.find(static_cast<char>(kPromptMarker)) != std::string::npos;
  while (!text.empty() && (text.back() == '\0' || text.back() == static_cast<char>(kPromptMarker)))
    text.pop_back();

  if (colour != 0) {
    std::string code = "`A" + std::to_string(colour) + ":";
    // A prompt with answer keys in front (marked by character 255) keeps its keys first,
    // so that whoever reads the keys from its first characters still finds them.
    size_t at = 0;
    if (hasMarker) {
      size_t blank = text.find(' ');
      at = blank == std::string::npos ? 0 : blank + 1;
    }
    text.insert(at, code);
  }
  text = Cut(text, kMaxText);
  return ReadResult::Ok;
}

}  // namespace

const LanguageState& LanguageStateOf() { return state.View(); }

uint16_t RalPointerToOffset(uint16_t stored) {
  return static_cast<uint16_t>(stored - stored / 256);
}

uint16_t RalOffsetToPointer(uint16_t offset) {
  // w = 256k + r gives the offset 255k + r; r = 255 coincides with the next k, so the
  // pointer with r below 255 is the one to store.
  uint32_t w = 256u * (offset / 255u) + offset % 255u;
  // The highest offset, 65280, is reached only by the other form, 65535.
  if (w > 0xFFFF) w = 256u * (offset / 255u - 1u) + 255u;
  return static_cast<uint16_t>(w);
}

void UseLanguageRecord(const LanguageRecord& record) { OwnLanguage().Language = record; }

void UseDefaultLanguage() {
  LanguageState& l = OwnLanguage();
  Set(l.Language, langrec::Name, "Default");
  Set(l.Language, langrec::PromptFile, "ENGLISH.RAL");
}

void OpenPromptFile() {
  DosFile file;
  if (DosOpen(Get(OwnLanguage().Language, langrec::PromptFile), DosAccess::Read, DosShare::DenyNone,
              file) != doserr::kOk)
    return;
  UsePromptFile(std::move(file));
}

void UsePromptFile(DosFile file) {
  LanguageState& l = OwnLanguage();
  l.PromptFile = std::move(file);
  if (!l.PromptFile.IsOpen()) return;
  uint8_t count[2] = {0, 0};
  size_t got = 0;
  if (l.PromptFile.Read(count, sizeof count, got) != doserr::kOk || got != sizeof count) {
    // Too short to hold even its prompt count: no prompts, built-in texts only.
    l.PromptFile.Close();
    return;
  }
  l.PromptCount = static_cast<uint16_t>(count[0] | (count[1] << 8));
  if (l.PromptCount == 0) l.PromptFile.Close();
}

std::string LangPrompt(uint16_t number) {
  std::string text;
  if (number >= 1 && number <= OwnLanguage().PromptCount && OwnLanguage().PromptFile.IsOpen()) {
    // A read that fails on the open file gives nothing at all, not even the built-in
    // text: the file is there, it just cannot be trusted this time.
    if (StoredPrompt(number, text) == ReadResult::Failed) return {};
  }
  if (text.empty()) text = DefaultPrompt(number);
  return text;
}

void CloseLanguage() {
  OwnLanguage().PromptFile.Close();
  OwnLanguage().PromptCount = 0;
}

std::string DefaultPrompt(uint16_t number) {
  auto it = std::lower_bound(kDefaultNumbers.begin(), kDefaultNumbers.end(), number);
  if (it == kDefaultNumbers.end() || *it != number) return {};
  return std::string(kDefaultPrompts[static_cast<size_t>(it - kDefaultNumbers.begin())].text);
}

std::span<const uint16_t> DefaultPromptNumbers() { return kDefaultNumbers; }

std::string LanguageName() { return Get(OwnLanguage().Language, langrec::Name); }

std::string LanguageTextDir() { return GetTail(OwnLanguage().Language, langrec::kTextFilesDir); }

}  // namespace zuro
