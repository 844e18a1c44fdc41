// The code set a locale's name gives, and which variable names the locale:
// for a locale whose data is not on the system.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/locale_name.h"

namespace {

TEST(CodeSetOfLocaleNameTest, ReadsTheCodeSet) {
  using console::NamedCodeSet;
  struct Case {
    const char* name;
    NamedCodeSet code_set;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", NamedCodeSet::kUtf8},
      {"en_US.UTF-8", NamedCodeSet::kUtf8},
      {"en_US.utf8", NamedCodeSet::kUtf8},
      {"de_DE.UTF8", NamedCodeSet::kUtf8},
      {"sv_FI.utf-8@euro", NamedCodeSet::kUtf8},
      {"xx.Utf-8", NamedCodeSet::kUtf8},
      {"de_DE@euro.UTF-8", NamedCodeSet::kUtf8},
      {"", NamedCodeSet::kOther},
      {"C", NamedCodeSet::kOther},
      {"POSIX", NamedCodeSet::kOther},
      {"en_US.ISO-8859-1", NamedCodeSet::kOther},
      {"en_US.UTF-16", NamedCodeSet::kOther},
      {"en_US.UTF-88", NamedCodeSet::kOther},
      {"en_US.UTF", NamedCodeSet::kOther},
      {"en_US", NamedCodeSet::kUnnamed},
      {"UTF-8", NamedCodeSet::kUtf8},
      {"utf8", NamedCodeSet::kUtf8},
      {"de_DE@euro", NamedCodeSet::kUnnamed},
      {"en_US.", NamedCodeSet::kUnnamed},
      {"en_US.@utf8", NamedCodeSet::kUnnamed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::CodeSetOfLocaleName(c.name), c.code_set) << c.name;
  }
}

// The code set's name alone, as nl_langinfo(CODESET) gives it.
TEST(CodeSetIsUtf8Test, TakesEverySpellingOfUtf8Only) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"UTF-8", true},           {"utf8", true},        {"UTF8", true},    {"utf-8", true},
      {"ANSI_X3.4-1968", false}, {"ISO-8859-1", false}, {"UTF-16", false}, {"", false},
  };
  for (const auto& [codeset, utf8] : cases) {
    EXPECT_EQ(console::CodeSetIsUtf8(codeset), utf8) << codeset;
  }
}

// The variables as setlocale(LC_CTYPE, "") takes them; each case sets or
// unsets all three.
TEST(CharacterTypeLocaleNameTest, TakesTheFirstSetOfLcAllLcCtypeLang) {
  struct Case {
    const char* lc_all;  // nullptr: unset
    const char* lc_ctype;
    const char* lang;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"A.UTF-8", "B", "C", "A.UTF-8"},
      {nullptr, "B", "C", "B"},
      {"", "B", "C", "B"},
      {nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
      {"", "", "", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  const auto set = [](const char* variable, const char* value) {
#ifdef _WIN32
    // Windows has no empty variable: an empty value takes it away, which
    // the name's choice treats the same.
    ::_putenv_s(variable, value == nullptr ? "" : value);
#else
    if (value == nullptr) {
      ::unsetenv(variable);
    } else {
      ::setenv(variable, value, 1);
    }
#endif
  };
  // Put back as found.
  std::vector<std::pair<const char*, std::optional<std::string>>> before;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    before.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
  }
  for (const Case& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_CTYPE", c.lc_ctype);
    set("LANG", c.lang);
    EXPECT_EQ(console::CharacterTypeLocaleName(), c.chosen)
        << (c.lc_all ? c.lc_all : "(unset)") << " " << (c.lc_ctype ? c.lc_ctype : "(unset)") << " "
        << (c.lang ? c.lang : "(unset)");
  }
  for (const auto& [variable, value] : before) set(variable, value ? value->c_str() : nullptr);
}

}  // namespace
