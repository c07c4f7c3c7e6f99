// Which language the caller gets: the one the caller's record asks for, then language 1,
// then ENGLISH.RAL, then the built-in English texts, each step told on the screen and
// the last one in the host's log too. It sits above the log, whose dates the prompts
// of the caller's language name.
#include "kit/session/language_choice.h"

#include <string_view>

#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

constexpr size_t kLanguageRecordSize = LanguageRecord::kSize;

// Tries language n: its LANGUAGE.RA record, and whether the record's prompt file opens
// (into prompts). The record is kept even when its prompt file is missing, as the host's
// own loader does.
bool TryLanguage(uint8_t n, DosFile& prompts) {
  DosFile list;
  if (DosOpen(CallStateOf().StartDir + "Language.Ra", DosAccess::Read, DosShare::DenyWrite, list) !=
          doserr::kOk &&
      DosOpen(SystemDir() + "Language.Ra", DosAccess::Read, DosShare::DenyWrite, list) !=
          doserr::kOk)
    return false;
  DosFile::Status opened;
  if (n == 0 || !list.StatusAtOpen(opened) || opened.size / kLanguageRecordSize < n) return false;
  if (list.Seek(static_cast<uint64_t>(n - 1) * kLanguageRecordSize) != doserr::kOk) return false;
  LanguageRecord record;
  size_t got = 0;
  if (list.Read(record.bytes.data(), record.bytes.size(), got) != doserr::kOk ||
      got != record.bytes.size())
    return false;
  list.Close();
  UseLanguageRecord(record);

  return DosOpen(Get(LanguageStateOf().Language, langrec::PromptFile), DosAccess::Read,
                 DosShare::DenyNone, prompts) == doserr::kOk;
}

}  // namespace

void LoadLanguage() {
  const ExitInfoRecord& rec = ExitInfo();
  CloseLanguage();

  if (Get(rec, exitinfo::Language) == 0) SetCallerLanguage(1);
  DosFile prompts;
  if (!TryLanguage(Get(rec, exitinfo::Language), prompts)) {
    WriteLn("Unable to use requested .RAL file. Trying language 1.");
    P().clock->Delay(1000);
    if (!TryLanguage(1, prompts)) {
      WriteLn("Unable to use language 1. Trying ", "ENGLISH.RAL");
      SetCallerLanguage(0);
      UseDefaultLanguage();
      if (DosOpen(Get(LanguageStateOf().Language, langrec::PromptFile), DosAccess::Read,
                  DosShare::DenyNone, prompts) != doserr::kOk) {
        static constexpr std::string_view kWarning =
            "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
        WriteLn(kWarning);
        P().clock->Delay(1000);
        WriteLog(kWarning);
        return;
      }
    }
  }
  UsePromptFile(std::move(prompts));
}

}  // namespace zuro
