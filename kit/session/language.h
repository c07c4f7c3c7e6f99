// The caller's language: LANGUAGE.RA picks the .RAL prompt file, which stays open for the
// run; LangPrompt answers from it, in the sysop's colours, or from the built-in English
// texts.
#pragma once

#include <cstdint>
#include <string>

#include "kit/session/records.h"
#include "platform/dos_files.h"

namespace zuro {

struct LanguageState {
  LanguageRecord Language;
  DosFile PromptFile;
  uint16_t PromptCount = 0;  // 0 when no file is open
};

void LoadLanguage();
std::string LangPrompt(uint16_t number);
void CloseLanguage();
// The built-in text of a prompt; empty when there is none.
std::string DefaultPrompt(uint16_t number);
std::string LanguageName();
std::string LanguageTextDir();

}  // namespace zuro
