// The texts of the settings: a directory answer made to end in a backslash,
// KELVO.CFG's four lines taken as the settings, and the summary's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/config_text.h"
#include "setup/settings.h"

namespace {

// A backslash is added only when the answer does not already end in one and there is room for it
// within 255 characters. A result of full length may therefore end in some other character, and
// code that appends a file name cannot count on the separator there.
TEST(DirectoryFromAnswerTest, EndsInOneBackslashAtMost255Characters) {
  struct Case {
    const char* name;
    std::string typed;
    std::string directory;
  };
  const std::string k126(126, 'd');
  const std::string k254(254, 'd');
  const std::string k255(255, 'd');
  // The cut comes before the look at the last character. The backslash at position 300 is lost,
  // the 255 letters that remain leave no room for a new one, and the result has none.
  const std::string k300Ending = std::string(299, 'd') + "\\";
  // Only a backslash counts as an ending: "C:/BBS/LORD/" still gets one after its slash. An empty
  // answer becomes "\", the root, not the current directory.
  const std::vector<Case> cases = {
      {"EmptyIsTheRoot", "", "\\"},
      {"BackslashAlone", "\\", "\\"},
      {"BackslashAppended", "C:\\BBS\\LORD", "C:\\BBS\\LORD\\"},
      {"EndingBackslashKept", "C:\\BBS\\LORD\\", "C:\\BBS\\LORD\\"},
      {"TwoEndingBackslashesKept", "C:\\BBS\\LORD\\\\", "C:\\BBS\\LORD\\\\"},
      {"ForwardSlashesKept", "c:/bbs/lord", "c:/bbs/lord\\"},
      {"EndingForwardSlashIsNoBackslash", "C:/BBS/LORD/", "C:/BBS/LORD/\\"},
      {"SpacesAndCaseKept", " D:\\My Games\\Lord ", " D:\\My Games\\Lord \\"},
      {"DriveAlone", "C:", "C:\\"},
      {"LongestAnswerGrowsByOne", k126, k126 + "\\"},
      {"RoomForTheBackslash", k254, k254 + "\\"},
      {"NoRoomForTheBackslash", k255, k255},
      {"LongerCutAt255", k300Ending, k300Ending.substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setup::DirectoryFromAnswer(c.typed), c.directory);
  }
}

// The lines are matched to the settings by position alone, so their order is part of the file's
// format.
TEST(SettingsFromConfigLinesTest, EachLineIsItsSettingAsRead) {
  struct Case {
    const char* name;
    setup::SettingLines lines;
  };
  // Nothing is trimmed, completed or decoded on reading. A path without its final backslash stays
  // that way, unlike one that goes through DirectoryFromAnswer.
  const std::vector<Case> cases = {
      {"Typical", {"Kelvin Smith", "The Dragon's Lair", "C:\\BBS\\LORD\\", "C:\\BBS\\KELVO\\"}},
      {"AllEmpty", {"", "", "", ""}},
      {"SpacesNotTrimmed", {"  Kelvin ", " BBS  ", " C:\\LORD\\ ", "\t"}},
      {"NoBackslashAdded", {"a", "b", "C:\\BBS\\LORD", "C:/KELVO"}},
      {"ColourCodesAndHighBytesKept", {"`4Kel`%vin", "\x80\xE9\xFF", "`", "\\\\"}},
      {"Longest",
       {std::string(255, 's'), std::string(255, 'b'), std::string(255, 'l'),
        std::string(255, 'g')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const setup::Settings read = setup::SettingsFromConfigLines(c.lines);
    EXPECT_EQ(read.SysOpName, c.lines[0]);
    EXPECT_EQ(read.BbsName, c.lines[1]);
    EXPECT_EQ(read.LordDir, c.lines[2]);
    EXPECT_EQ(read.GameDir, c.lines[3]);
  }
}

// The four arguments have the same type, so the compiler cannot catch a swapped pair. Their order
// is that of the lines in the configuration file.
setup::Settings SettingsOf(const std::string& sysop, const std::string& bbs,
                           const std::string& lord, const std::string& game) {
  setup::Settings made;
  made.SysOpName = sysop;
  made.BbsName = bbs;
  made.LordDir = lord;
  made.GameDir = game;
  return made;
}

TEST(SummaryLinesTest, LabelThenValueCutAt255) {
  struct Case {
    const char* name;
    setup::Settings shown;
    setup::SettingLines lines;
  };
  // A 19-character label leaves room for 236 characters of the value.
  const std::string k236(236, 'v');
  // With its label this value makes 319 characters, so the cut drops the last 64. In the same case
  // the 255-character path loses 19 and `k236 + "x"` loses just the x.
  const std::string k300(300, 'v');
  // The cut applies to label and value together, so the label stays whole and the value loses its
  // end. Backticks are copied as ordinary characters and count towards the length.
  const std::vector<Case> cases = {
      {"Typical",
       SettingsOf("Kelvin Smith", "The Dragon's Lair", "C:\\BBS\\LORD\\", "C:\\BBS\\KELVO\\"),
       {"SysOp's Name:      Kelvin Smith", "BBS Name:          The Dragon's Lair",
        "Path to L.O.R.D.:  C:\\BBS\\LORD\\", "Path to ORMELD:    C:\\BBS\\KELVO\\"}},
      {"EmptyValuesLeaveTheLabels",
       SettingsOf("", "", "", ""),
       {"SysOp's Name:      ", "BBS Name:          ", "Path to L.O.R.D.:  ",
        "Path to ORMELD:    "}},
      {"BacktickKeptAsIs",
       SettingsOf("`4Kelvin", "The ` BBS", "`", "C:\\`@\\"),
       {"SysOp's Name:      `4Kelvin", "BBS Name:          The ` BBS", "Path to L.O.R.D.:  `",
        "Path to ORMELD:    C:\\`@\\"}},
      {"ValueFillsTheLine",
       SettingsOf(k236, "", "", ""),
       {"SysOp's Name:      " + k236,
        "BBS Name:          ", "Path to L.O.R.D.:  ", "Path to ORMELD:    "}},
      {"LongValuesCut",
       SettingsOf("", k300, std::string(255, 'l'), k236 + "x"),
       {"SysOp's Name:      ", "BBS Name:          " + k236,
        "Path to L.O.R.D.:  " + std::string(236, 'l'), "Path to ORMELD:    " + k236}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const setup::SettingLines lines = setup::SummaryLines(c.shown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Adds the index to the case name in a failure message, which tells which of the summary's
      // lines differs.
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i], c.lines[i]);
    }
  }
}

}  // namespace
