/*
 * Readies the endings, terminal, screen and keyboard, in that order.
 */
#include "console/console.h"

#include "console/drawing.h"
#include "console/ending.h"
#include "console/keyboard.h"
#include "console/terminal.h"

namespace console {

void InitConsole() {
  InstallEndings();
  OpenTerminal();
  // Drops any unflushed output, so nothing may be drawn earlier.
  ResetScreen();
  ResetKeyboard();
}

}  // namespace console
