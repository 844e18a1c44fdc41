#include "console/console.h"

#include <cstdlib>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {

void InitConsole() {
  OpenTerminal();
  ResetScreen();
  ResetKeyboard();
}

void ShutdownConsole() {
  BeginEnding();  // a terminal that takes no more output does not hold the end up
  FlushConsole();
  RestoreTerminal();
}

void EndFromConsole(int exit_code) {
  ShutdownConsole();
  std::exit(exit_code);
}

}  // namespace console
