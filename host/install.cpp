/*
 * Runs the list edit first and lets its verdict decide the rest: an entry already there ends the
 * command silently, a full list ends the program, and only a written entry leads on to the log
 * question.
 */
#include "host/install.h"

#include <string>
#include <string_view>

#include "console/color_writer.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "files/appended_text.h"
#include "files/dos_path_text.h"
#include "files/program_end.h"
#include "host/add_on_list.h"
#include "host/more_prompt.h"
#include "setup/settings.h"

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

// Writes to the same settings.LordDir whose 3rdparty.dat the edit has just changed.
void AppendDailyLogNotice() {
  files::AppendedText log;
  files::OpenTextForAppending(log, files::JoinDosPath(setup::settings.LordDir, "lognow.txt"));
  files::WriteTextLine(log, kNoticeLine1);
  files::WriteTextLine(log, kNoticeLine2);
  files::CloseTextFile(log);
}

}  // namespace

void Install() {
  // A list that keeps changing over all five attempts ends the program inside this call, so past
  // the two tests below the entry is written.
  const ListVerdict verdict = EditAddOnList(ListEdit::kInstall);
  if (verdict == ListVerdict::kAlreadyInstalled) return;
  if (verdict == ListVerdict::kFull) RefuseFullList();

  console::WriteLineEnd();
  console::WriteColorLn("`%Installed!");
  console::WriteLineEnd();
  console::WriteColorLn("`2Could I advertise `$Kelvothar `2in your daily log file?");
  console::WriteColorLn("`2[`@Y/N`2]");
  // Any key but Y counts as no; the entry stays installed either way.
  if (console::UpperCaseKey(console::ReadKey()) == 'Y') AppendDailyLogNotice();
  ShowMorePrompt();
}

}  // namespace host
