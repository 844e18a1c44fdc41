/*
 * The verdict on the list decides whether the data file is erased at all.
 */
#include "host/uninstall.h"

#include <string>

#include "console/color_writer.h"
#include "console/screen.h"
#include "files/program_end.h"
#include "host/add_on_list.h"
#include "host/more_prompt.h"
#include "setup/game_data.h"

namespace host {

void Uninstall() {
  if (EditAddOnList(ListEdit::kUninstall) == ListVerdict::kNotInstalled) {
    console::WritePlainLine("The castle of the Kelvothar has never been installed!");
    // Ends the whole program, so the data file stays when the list has no entry.
    files::EndProgram(0);
  }
  setup::DeleteGameData();
  console::WriteColorLn("`%Uninstalled!");
  ShowMorePrompt();
}

}  // namespace host
