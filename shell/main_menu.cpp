#include "shell/main_menu.h"

#include "console/color_writer.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "files/program_end.h"
#include "host/install.h"
#include "host/uninstall.h"
#include "setup/configure.h"

namespace shell {

namespace {

// Reads the menu choice. A key without a character code chooses nothing: its
// scan code is taken along with its 0, and a scan code left pending by a
// command's one-key prompt is no choice either, whatever letter it equals.
unsigned char ReadMenuChoice() {
  const unsigned char code = console::ReadKey();
  if (console::LastKeyWasScanCode()) return 0;
  if (code == 0) console::DropPendingScanCode();
  return console::UpperCaseKey(code);
}

// Draws the menu screen once.
void DrawMenu() {
  console::ClearScreen();
  console::WriteColor("`2");
  console::WriteColorLn("`2Welcome to `@The castle of the `$Kelvothar `@configuration program");
  console::WriteLineEnd();
  console::WriteLineEnd();
  console::WriteText("                              Menu");
  console::WriteLineEnd();
  console::WriteColorLn("`@-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2");
  console::WriteColorLn("`%C`2)onfigure  <--- Do First `@(`%ALWAYS`@)`2");
  console::WriteColorLn("`%I`2)nstall    <--- Do Second");
  console::WriteColorLn("`0U`2)ninstall  <--- Only LAMERS use this <G> Just kidding");
  console::WriteColorLn("`%Q`2)uit       <--- Do last... :)");
  console::WriteLineEnd();
}

}  // namespace

void MainMenu() {
  console::InitConsole();
  for (;;) {
    DrawMenu();
    switch (ReadMenuChoice()) {
      case 'C':
        setup::Configure();
        break;
      case 'I':
        host::Install();
        break;
      case 'U':
        host::Uninstall();
        break;
      case 'Q':
        files::EndProgram(0);
      default:
        break;
    }
  }
}

}  // namespace shell
