// The setup command: asks for the settings and keeps them in KELVO.CFG, or
// shows the ones kept there; then makes sure the game data file exists.
#pragma once

namespace setup {

void Configure();

}  // namespace setup
