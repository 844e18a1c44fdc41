#include "host/uninstall.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/program_end.h"
#include "host/add_on_list.h"
#include "host/more_prompt.h"
#include "setup/game_data.h"
#include "shell/color_writer.h"

namespace host {

void Uninstall() {
  AddOnList list;
  std::size_t found_line = 0;  // the number of the last marker line; 0 for none
  ReadAddOnList(list, [&](std::size_t number, std::string_view line) {
    if (HasMarker(line)) found_line = number;
    return false;
  });
  if (found_line == 0) {
    console::WritePlainLine("The castle of the Kelvothar has never been installed!");
    files::EndProgram(0);
  }

  // The last marker line goes, and the line right after it: the entry's title
  // line when the entry is whole.
  const auto first = list.Lines.begin() + static_cast<std::ptrdiff_t>(found_line - 1);
  list.Lines.erase(first, first + (found_line < list.LineCount ? 2 : 1));
  WriteAddOnList(list.Lines, list.Tail, {list.Text.data(), list.Text.size()});

  setup::DeleteGameData();
  shell::WriteColorLn("`%Uninstalled!");
  ShowMorePrompt();
}

}  // namespace host
