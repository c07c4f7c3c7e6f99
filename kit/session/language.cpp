#include "kit/session/language.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void LoadLanguage() {}
std::string LangPrompt(uint16_t) { return {}; }
void CloseLanguage() {}
std::string DefaultPrompt(uint16_t) { return {}; }
std::string LanguageName() { return {}; }
std::string LanguageTextDir() { return {}; }

}  // namespace zuro
