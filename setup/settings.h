// The settings of the run: empty at start, filled by Configure.
#pragma once

#include "console/short_string.h"

namespace setup {

struct Settings {
  console::ShortString SysOpName;
  console::ShortString BbsName;
  console::ShortString LordDir;  // ends in a backslash when it came from the dialog
  console::ShortString GameDir;
};

// The one Settings record of the program.
extern Settings settings;

}  // namespace setup
