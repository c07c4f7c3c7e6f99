// The caller's language: LANGUAGE.RA picks the .RAL prompt file, which stays open for the
// run; LangPrompt answers from it, in the sysop's colours, or from the built-in English
// texts.
//
// A .RAL file as the kit reads it: a u16 prompt count, then one u16 stored pointer per
// prompt (prompt n at bytes 2n and 2n + 1), then for each prompt a colour byte and its
// characters. A stored pointer w stands for the file offset w - (w div 256). The next
// prompt's pointer marks the end of a prompt; the last one runs to the end of the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kit/session/records.h"
#include "platform/dos_files.h"

namespace zuro {

struct LanguageState {
  LanguageRecord Language;
  DosFile PromptFile;
  uint16_t PromptCount = 0;  // 0 when no file is open
};

// The language's state, owned here; a fresh kit resets it.
const LanguageState& LanguageStateOf();

// The language chosen (kit/session/language_choice.h): its LANGUAGE.RA record, or the
// built-in default that names ENGLISH.RAL; then its prompt file opened for the run. The
// file is held deny-none: every node keeps its language open for hours, and the sysop
// must still be able to replace it.
void UseLanguageRecord(const LanguageRecord& record);
void UseDefaultLanguage();
void OpenPromptFile();
// The same with the language's prompt file already opened (as OpenPromptFile opens it)
// by whoever chose the language, so it is not opened twice.
void UsePromptFile(DosFile file);

std::string LangPrompt(uint16_t number);
void CloseLanguage();
// The built-in text of a prompt; empty when there is none.
std::string DefaultPrompt(uint16_t number);
// Every prompt number that has a built-in text, in ascending order.
std::span<const uint16_t> DefaultPromptNumbers();
// The caller's language name as its record holds it ("Default" when no language file was
// found at all; a record with an empty name shows none).
std::string LanguageName();
// The language's text-files directory exactly as LANGUAGE.RA holds it.
std::string LanguageTextDir();

// The file offset a .RAL stored pointer stands for, and a stored pointer for an offset
// (the inverse, for writers of prompt files; offsets above 65280 have none and give
// 65535).
uint16_t RalPointerToOffset(uint16_t stored);
uint16_t RalOffsetToPointer(uint16_t offset);

}  // namespace zuro
