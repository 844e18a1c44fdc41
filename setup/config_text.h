// The texts of the settings, apart from the console and the files: a
// directory answer made a directory, KELVO.CFG's lines made settings, and
// the summary's lines.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/short_string.h"
#include "setup/settings.h"

namespace setup {

// One text per setting, in KELVO.CFG's order of lines: the SysOp's name,
// the BBS name, LORD's directory, the add-on's directory.
inline constexpr std::size_t kSettingCount = 4;
using SettingLines = std::array<console::ShortString, kSettingCount>;

// A directory as the sysop typed it, made to end in a backslash: one is
// appended unless the last character is one, so an empty answer becomes "\".
// At most 255 characters, as any join: past them the backslash is lost.
console::ShortString DirectoryFromAnswer(std::string_view typed);

// The settings KELVO.CFG's lines hold, each line taken as it is.
Settings SettingsFromConfigLines(const SettingLines& lines);

// The summary of the settings, one line each in the file's order: a label
// of 19 characters, then the value; a line is cut at 255 characters.
SettingLines SummaryLines(const Settings& shown);

}  // namespace setup
