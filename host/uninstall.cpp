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
  // Read, planned and written anew while another program changes the list
  // in between; the list's bytes go once it is written.
  for (int attempt = 1;; ++attempt) {
    files::FileIdentity read_as;
    const files::FileBytes read = ReadAddOnList(read_as);
    const std::string_view list = read.view();
    const ListPlan plan = PlanUninstall(list);
    if (plan.verdict == ListVerdict::kNotInstalled) {
      console::WritePlainLine("The castle of the Kelvothar has never been installed!");
      files::EndProgram(0);
    }
    const bool last = attempt == kListEditAttempts;
    if (WriteAddOnList(list, plan, last ? std::nullopt : std::optional(read_as))) break;
  }
  setup::DeleteGameData();
  console::WriteColorLn("`%Uninstalled!");
  ShowMorePrompt();
}

}  // namespace host
