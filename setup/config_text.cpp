/*
 * Converts between typed answers, configuration lines and settings, without touching the console,
 * files or the global settings.
 */
#include "setup/config_text.h"

namespace setup {

console::ShortString DirectoryFromAnswer(std::string_view typed) {
  // The empty test comes first because back() needs a character; "LORD" becomes "LORD\", while
  // "LORD\" stays as it is.
  if (!typed.empty() && typed.back() == '\\') {
    return console::ShortString(typed.substr(0, console::kShortStringMax));
  }
  return console::JoinShort(typed, "\\");
}

// The indexes must match the order in which RunDialog writes the answers.
Settings SettingsFromConfigLines(const SettingLines& lines) {
  Settings read;
  read.SysOpName = lines[0];
  read.BbsName = lines[1];
  read.LordDir = lines[2];
  read.GameDir = lines[3];
  return read;
}

SettingLines SummaryLines(const Settings& shown) {
  return {
      console::JoinShort("SysOp's Name:      ", shown.SysOpName),
      console::JoinShort("BBS Name:          ", shown.BbsName),
      console::JoinShort("Path to L.O.R.D.:  ", shown.LordDir),
      console::JoinShort("Path to ORMELD:    ", shown.GameDir),
  };
}

}  // namespace setup
