// The setup command: asks for the settings and keeps them in KELVO.CFG, or
// shows the ones kept there; then makes sure the game data file exists.
#pragma once

#include <string_view>

#include "console/short_string.h"

namespace setup {

void Configure();

// Asks for a directory until the probe file is found in it; the answer ends
// in a backslash.
console::ShortString AskDirectory(std::string_view prompt, std::string_view probe_file);

}  // namespace setup
