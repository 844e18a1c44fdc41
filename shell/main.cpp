// kcfg: sets up The castle of the Kelvothar, an add-on for LORD. It takes no
// arguments; everything is chosen from its menu.
#include "shell/main_menu.h"

int main() {
  shell::MainMenu();
}
