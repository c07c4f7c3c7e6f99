// Choosing the caller's language at the start of a session: LANGUAGE.RA's record for
// the language the caller's record names, with its fallbacks and their warnings.
#pragma once

namespace zuro {

// Chooses the language and opens its prompt file for the run (kit/session/language.h).
void LoadLanguage();

}  // namespace zuro
