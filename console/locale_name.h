// What a locale's name says of its character set. Most names say it outright
// (C.UTF-8, en_US.UTF-8): then no locale data need be loaded, which takes
// longer than the rest of the program's start, and none need be there at all
// (a static binary on a system with another C library, a minimal root).
#pragma once

namespace console {

// The locale name that setlocale(LC_CTYPE, "") takes: LC_ALL, else
// LC_CTYPE, else LANG, the first of them set and not empty; "" when none is.
const char* CharacterTypeLocaleName();

// True when `codeset` is UTF-8 in any of the usual spellings (UTF-8, utf8,
// UTF8): letter case and hyphens do not count.
bool CodeSetIsUtf8(const char* codeset);

enum class NamedCodeSet {
  kUtf8,     // the name's code set is UTF-8, in any of the usual spellings
  kOther,    // another code set, or the C locale ("", C, POSIX), which is ASCII
  kUnnamed,  // the name has no code set: only the locale's data tells
};

// Reads a locale name of the form language[_territory][.codeset][@modifier],
// or a code set's name alone (LC_CTYPE=UTF-8, as macOS sends it over ssh).
NamedCodeSet CodeSetOfLocaleName(const char* name);

}  // namespace console
