// The program's entry and its one loop: the menu.
#pragma once

namespace shell {

// Prepares the console, then draws the menu and runs the chosen command until
// Q; ends the program with exit code 0.
[[noreturn]] void MainMenu();

}  // namespace shell
