/*
 * Takes the locale's name from the environment and judges by its text alone whether the character
 * set is UTF-8. Names are compared with "utf8" one character at a time, so nothing is copied or
 * allocated.
 */
#include "console/locale_name.h"

#include <cstdlib>
#include <string_view>

namespace console {

const char* CharacterTypeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

namespace {

bool IsUtf8(std::string_view codeset) {
  std::string_view wanted = "utf8";
  for (const char c : codeset) {
    if (c == '-') continue;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Matched characters are cut from the front of the wanted text, so an empty rest here means a
    // surplus one: "utf-88" fails at its last 8.
    if (wanted.empty() || lower != wanted.front()) return false;
    wanted.remove_prefix(1);
  }
  return wanted.empty();
}

}  // namespace

bool CodeSetIsUtf8(const char* codeset) {
  return IsUtf8(codeset);
}

NamedCodeSet CodeSetOfLocaleName(const char* name) {
  const std::string_view locale(name);
  if (locale.empty() || locale == "C" || locale == "POSIX") return NamedCodeSet::kOther;
  // A code set alone, as macOS's terminal sends it over ssh (LC_CTYPE=UTF-8).
  if (IsUtf8(locale)) return NamedCodeSet::kUtf8;
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return NamedCodeSet::kUnnamed;
  std::string_view codeset = locale.substr(dot + 1);
  // Without an "@", find gives npos and substr keeps everything; "UTF-8@euro" becomes "UTF-8".
  codeset = codeset.substr(0, codeset.find('@'));
  if (codeset.empty()) return NamedCodeSet::kUnnamed;
  return IsUtf8(codeset) ? NamedCodeSet::kUtf8 : NamedCodeSet::kOther;
}

}  // namespace console
