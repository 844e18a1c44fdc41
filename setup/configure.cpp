#include "setup/configure.h"

#include <string_view>

#include "console/color_writer.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "console/short_string.h"
#include "files/dos_path_text.h"
#include "files/file_ops.h"
#include "files/new_text_file.h"
#include "files/text_reader.h"
#include "setup/config_text.h"
#include "setup/game_data.h"
#include "setup/settings.h"

namespace setup {

namespace {

constexpr std::string_view kConfigProbeName = "KELVO.CFG";
constexpr std::string_view kConfigCreateName = "kelvo.cfg";

void RunSummary() {
  files::TextReader file;
  files::OpenTextForReading(file, kConfigProbeName);
  // One read per line: each is a place of its own in a failure message.
  SettingLines lines;
  lines[0] = files::ReadTextLine(file);
  lines[1] = files::ReadTextLine(file);
  lines[2] = files::ReadTextLine(file);
  lines[3] = files::ReadTextLine(file);
  files::CloseTextFile(file);
  settings = SettingsFromConfigLines(lines);

  console::WriteColor("`2");
  for (const console::ShortString& line : SummaryLines(settings)) console::WritePlainLine(line);
  console::WriteLineEnd();
  console::WritePlainLine("If this information is incorrect, delete KELVO.CFG and run");
  console::WritePlainLine("KCFG again...");
  console::ReadKey();
}

// Asks for a directory until the probe file is found in it; the answer ends
// in a backslash.
console::ShortString AskDirectory(std::string_view prompt, std::string_view probe_file) {
  for (;;) {
    console::WritePlainLine(prompt);
    console::ShortString directory = DirectoryFromAnswer(console::ReadLine());
    if (files::FileExists(files::JoinDosPath(directory, probe_file))) {
      console::WriteColorLn("`0VERIFIED!`2");
      return directory;
    }
    console::WriteColorLn("`@INVALID`2");
  }
}

// The answers go to a new configuration file that takes the name KELVO.CFG
// only once all four are in: a dialog that is broken off leaves no file that
// a later Configure would take for the sysop's settings.
void RunDialog() {
  files::NewTextFile file;
  files::CreateTextFile(file, kConfigCreateName);

  console::WritePlainLine("Input SysOp Name, Case is critical!");
  settings.SysOpName = console::ReadLine();
  files::WriteTextLine(file, settings.SysOpName);

  console::WritePlainLine("Input BBS Name, Case is critical!");
  settings.BbsName = console::ReadLine();
  files::WriteTextLine(file, settings.BbsName);

  settings.LordDir = AskDirectory("Input L.O.R.D. Directory", "3rdparty.dat");
  files::WriteTextLine(file, settings.LordDir);

  settings.GameDir = AskDirectory("Input Directory KELVO Files is located in", "KELVO.exe");
  files::WriteTextLine(file, settings.GameDir);

  files::CloseTextFile(file);
}

}  // namespace

void Configure() {
  console::ClearScreen();
  console::WriteColorLn("               `@Castle of the `$Kelvothar `@setup!");
  console::WriteLineEnd();
  if (files::FileExists(kConfigProbeName)) {
    RunSummary();
  } else {
    RunDialog();
  }
  EnsureGameData();
}

}  // namespace setup
