// The character set a locale's name gives, for a locale whose data cannot be
// loaded: a static binary on a system without the C library's locale files
// (another C library, a minimal root) still learns from LANG=C.UTF-8 that the
// terminal takes UTF-8.
#pragma once

namespace console {

// The locale name that setlocale(LC_CTYPE, "") takes: LC_ALL, else
// LC_CTYPE, else LANG, the first of them set and not empty; "" when none is.
const char* CharacterTypeLocaleName();

// True when a locale name (language[_territory][.codeset][@modifier]) names
// UTF-8 as its code set, spelt in any of the usual ways: UTF-8, utf8, UTF8.
bool LocaleNameIsUtf8(const char* name);

}  // namespace console
