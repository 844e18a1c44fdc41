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

TEST(LocaleNameIsUtf8Test, ReadsTheCodeSet) {
  struct Case {
    const char* name;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", true},
      {"en_US.UTF-8", true},
      {"en_US.utf8", true},
      {"de_DE.UTF8", true},
      {"sv_FI.utf-8@euro", true},
      {"xx.Utf-8", true},
      {"C", false},
      {"POSIX", false},
      {"", false},
      {"en_US", false},
      {"UTF-8", false},
      {"en_US.ISO-8859-1", false},
      {"en_US.UTF-16", false},
      {"en_US.UTF-88", false},
      {"en_US.UTF", false},
      {"de_DE@euro.UTF-8", true},
      {"en_US.", false},
      {"en_US.@utf8", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::LocaleNameIsUtf8(c.name), c.utf8) << c.name;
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
    if (value == nullptr) {
      ::unsetenv(variable);
    } else {
      ::setenv(variable, value, 1);
    }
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
