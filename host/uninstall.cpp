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
  {  // the list's bytes go once it is written
    const std::string list = ReadAddOnList();
    const ListPlan plan = PlanUninstall(list);
    if (plan.verdict == ListVerdict::kNotInstalled) {
      console::WritePlainLine("The castle of the Kelvothar has never been installed!");
      files::EndProgram(0);
    }
    WriteAddOnList(list, plan);
  }
  setup::DeleteGameData();
  console::WriteColorLn("`%Uninstalled!");
  ShowMorePrompt();
}

}  // namespace host
