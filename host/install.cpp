#include "host/install.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/file_access.h"
#include "files/program_end.h"
#include "host/add_on_list.h"
#include "host/more_prompt.h"
#include "setup/settings.h"
#include "shell/color_writer.h"

namespace host {

namespace {

constexpr std::string_view kNoticeLine1 =
    "`@  There was talk of the `$Kelvothars `@castle being found today!";
constexpr std::string_view kNoticeLine2 = "`.                                `2-`0=`2-`0=`2-`0=`2-";

[[noreturn]] void RefuseFullList() {
  console::ClearScreen();
  console::WritePlainLine("You currently have too many Lord Utils installed!");
  console::WriteLineEnd();
  console::WritePlainLine("Please remove one (from the 3RDPARTY.DAT file in the LORD directory).");
  files::EndProgram(0);
}

void AppendDailyLogNotice() {
  files::TextFile log;
  files::OpenTextForAppending(log, console::JoinShort(setup::settings.LordDir, "lognow.txt"));
  files::WriteTextLine(log, kNoticeLine1);
  files::WriteTextLine(log, kNoticeLine2);
  files::CloseTextFile(log);
}

}  // namespace

void Install() {
  AddOnList list;
  // Counted without a limit of its own, so no number of lines can wrap it
  // round to a small count.
  std::size_t counted_lines = 0;
  const bool installed = ReadAddOnList(list, [&](std::size_t, std::string_view line) {
    if (HasMarker(line)) return true;
    if (!IsCommentLine(line)) ++counted_lines;
    return false;
  });
  if (installed) return;
  if (counted_lines > kMaxCountedLines) RefuseFullList();

  const AddOnEntry entry = MakeAddOnEntry();
  list.Lines.push_back(entry.CommandLine);
  list.Lines.push_back(entry.TitleLine);
  WriteAddOnList(list.Lines, list.Tail, {list.Text.data(), list.Text.size()});

  console::WriteLineEnd();
  shell::WriteColorLn("`%Installed!");
  console::WriteLineEnd();
  shell::WriteColorLn("`2Could I advertise `$Kelvothar `2in your daily log file?");
  shell::WriteColorLn("`2[`@Y/N`2]");
  if (console::UpperCaseKey(console::ReadKey()) == 'Y') AppendDailyLogNotice();
  ShowMorePrompt();
}

}  // namespace host
