// The text rules of DOS paths: the drive letter, a network share, the
// components between either separator, and host paths joined a name at a
// time.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "files/dos_path_text.h"

namespace {

// Table-driven checks of the functions that take DOS and host paths apart and put them together.
// Each test lists paths with the pieces expected from them, then runs every row through the
// function under test. The splitters for drives, shares and components are checked apart from one
// another, so a path such as "C:\BBS\LORD" can be read by more than one of them. The rows work on
// text alone and need no file or directory to exist.
TEST(SplitDosDriveTest, LeadingLetterAndColon) {
  struct Case {
    const char* name;
    std::string path;
    // Zero stands for no drive. Otherwise the letter comes back in the case it was written in, so
    // "d:\LORD" gives 'd'.
    char letter;
    // Without a drive this is the whole path, so no character is lost. With one, exactly two
    // characters go: "a:z:" leaves "z:", which is not split again.
    std::string rest;
  };
  // The characters just outside both letter ranges ('@' and '[', '`' and '{') catch a range check
  // that is off by one.
  const std::vector<Case> cases = {
      {"Empty", "", 0, ""},
      {"DriveAlone", "C:", 'C', ""},
      {"LowerCase", "d:\\LORD", 'd', "\\LORD"},
      {"NoSeparatorAfter", "C:LORD", 'C', "LORD"},
      {"FirstAndLastLetters", "a:z:", 'a', "z:"},
      {"LastUpperLetter", "Z:/", 'Z', "/"},
      {"LetterAlone", "C", 0, "C"},
      {"ColonFirst", ":C", 0, ":C"},
      {"DigitIsNoDrive", "1:\\", 0, "1:\\"},
      {"BeforeA", "@:\\", 0, "@:\\"},
      {"AfterZ", "[:\\", 0, "[:\\"},
      {"BeforeLowerA", "`:\\", 0, "`:\\"},
      {"AfterLowerZ", "{:\\", 0, "{:\\"},
      {"HighByteIsNoDrive", "\xC7:\\", 0, "\xC7:\\"},
      {"TwoLetters", "CC:\\", 0, "CC:\\"},
      {"ColonLater", "LORD\\C:", 0, "LORD\\C:"},
      {"SeparatorFirst", "\\C:", 0, "\\C:"},
  };
  for (const Case& c : cases) {
    // Puts the row's name in a failure message. The EXPECT checks do not stop the loop, so one run
    // can report several bad rows.
    SCOPED_TRACE(c.name);
    const files::DosDrivePart part = files::SplitDosDrive(c.path);
    EXPECT_EQ(part.letter, c.letter);
    EXPECT_EQ(part.rest, c.rest);
  }
}

// Two separators of either kind and a server name begin a network share:
// its name follows the server (extra separators between them skipped), the
// rest of the path is kept as it stands. A third separator, or one alone,
// begins no share.
TEST(SplitNetworkShareTest, TwoSeparatorsAndAServer) {
  struct Case {
    const char* name;
    std::string path;
    // True as soon as there is a server, even when share is empty, so a caller that needs a share
    // must look at that too.
    bool named;
    std::string server;
    std::string share;
    // Empty when no share is named, unlike the rest of a drive split, which then holds the whole
    // path.
    std::string rest;
  };
  // In "\\server\/\share\x" the three separators after the server are skipped, the share ends at
  // the next one, and "\x" is left with its separator.
  const std::vector<Case> cases = {
      {"Backslashes", "\\\\server\\share\\LORD", true, "server", "share", "\\LORD"},
      {"Slashes", "//server/share/LORD", true, "server", "share", "/LORD"},
      {"BackslashThenSlash", "\\/server/share\\LORD\\", true, "server", "share", "\\LORD\\"},
      {"SlashThenBackslash", "/\\server\\share", true, "server", "share", ""},
      {"LetterCaseKept", "\\\\LocalHost\\SHARE\\lord", true, "LocalHost", "SHARE", "\\lord"},
      {"RestKeptWhole", "//srv/shr//a\\\\b/", true, "srv", "shr", "//a\\\\b/"},
      {"ShareEndsThePath", "\\\\server\\share\\", true, "server", "share", "\\"},
      {"SeparatorsBeforeTheShareSkipped", "\\\\server\\/\\share\\x", true, "server", "share",
       "\\x"},
      {"ServerAlone", "\\\\server", true, "server", "", ""},
      {"ServerAndSeparator", "//server/", true, "server", "", ""},
      {"ServerOfOneLetter", "\\\\s", true, "s", "", ""},
      {"DotsAsNames", "\\\\.\\..\\x", true, ".", "..", "\\x"},
      {"ThirdSeparator", "\\\\\\server\\share", false, "", "", ""},
      {"ThreeSlashes", "///server/share", false, "", "", ""},
      {"TwoSeparatorsAlone", "\\\\", false, "", "", ""},
      {"OneSeparator", "\\server\\share", false, "", "", ""},
      {"OneSlash", "/server/share", false, "", "", ""},
      {"NoSeparator", "server\\share", false, "", "", ""},
      {"DriveFirst", "C:\\\\server\\share", false, "", "", ""},
      {"Empty", "", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const files::NetworkSharePart part = files::SplitNetworkShare(c.path);
    EXPECT_EQ(part.named, c.named);
    EXPECT_EQ(part.server, c.server);
    EXPECT_EQ(part.share, c.share);
    EXPECT_EQ(part.rest, c.rest);
  }
}

// Copies the views into strings so that the result can be compared with a table's expected list.
std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(SplitDosComponentsTest, EitherSeparatorEmptyOnesSkipped) {
  struct Case {
    const char* name;
    std::string path;
    // Names stay exactly as written: a drive is a component like any other, "." and ".." are not
    // resolved, and spaces are not trimmed.
    std::vector<std::string> components;
  };
  // 64 components in 255 characters: 63 of "dir\" and a last one of 3.
  std::string k255Path;
  std::vector<std::string> k255Components;
  // 63 times 4 characters is 252, and the last name, added without a separator, brings the path to
  // 255.
  for (int i = 0; i < 63; ++i) {
    k255Path += "dir\\";
    k255Components.emplace_back("dir");
  }
  k255Path += "end";
  k255Components.emplace_back("end");
  // With the one separator put before it in the table, this name also makes a path of 255
  // characters.
  const std::string k254Name(254, 'n');
  // The rows copy k255Path and k255Components, so both must be complete by here.
  const std::vector<Case> cases = {
      {"Empty", "", {}},
      {"BackslashAlone", "\\", {}},
      {"SlashAlone", "/", {}},
      {"OnlySeparators", "\\/\\\\//", {}},
      {"OneName", "KELVO.CFG", {"KELVO.CFG"}},
      {"Backslashes", "C:\\BBS\\LORD", {"C:", "BBS", "LORD"}},
      {"EmptyComponentSkipped", "a\\\\b", {"a", "b"}},
      {"MixedSeparators", "a/b\\c", {"a", "b", "c"}},
      {"LeadingSeparator", "\\LORD\\3RDPARTY.DAT", {"LORD", "3RDPARTY.DAT"}},
      {"TrailingSeparator", "LORD\\", {"LORD"}},
      {"BothEnds", "//LORD/KELVO//", {"LORD", "KELVO"}},
      {"DotsKept", "..\\LORD\\.\\..", {"..", "LORD", ".", ".."}},
      {"ThreeDotsKept", "...", {"..."}},
      {"SpacesKept", " My Games \\ LORD", {" My Games ", " LORD"}},
      {"HighBytesKept", "\x80\\CAF\xC9\\\xFF", {"\x80", "CAF\xC9", "\xFF"}},
      {"ColonAndOtherBytesKept", "a:b\\*?\\\"<>|", {"a:b", "*?", "\"<>|"}},
      {"Path255", k255Path, k255Components},
      {"Name254After255", "\\" + k254Name, {k254Name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Strings(files::SplitDosComponents(c.path)), c.components);
  }
}

TEST(JoinHostPathTest, OneSlashBetween) {
  struct Case {
    const char* name;
    // An empty directory adds no slash; otherwise "KELVO.CFG" would turn into "/KELVO.CFG", a path
    // from the root.
    std::string directory;
    std::string entry;
    std::string joined;
  };
  // Only '/' counts as a separator here, so "a\" still gets a slash and becomes "a\/b".
  const std::vector<Case> cases = {
      {"CurrentDirectory", "", "KELVO.CFG", "KELVO.CFG"},
      {"Root", "/", "tmp", "/tmp"},
      {"DriveRoot", "C:/", "BBS", "C:/BBS"},
      {"Relative", "a", "b", "a/b"},
      {"EndingSlashNotDoubled", "a/", "b", "a/b"},
      {"Deeper", "/home/sysop/LORD", "3RDPARTY.DAT", "/home/sysop/LORD/3RDPARTY.DAT"},
      {"BackslashIsNoHostSeparator", "a\\", "b", "a\\/b"},
      {"DotsAsNames", "a", "..", "a/.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files::JoinHostPath(c.directory, c.entry), c.joined);
  }
}

struct DirectoryCase {
  const char* path;
  const char* directory;
  const char* base;
};

// The directory of a path keeps a root whole: "/" and a drive's "C:/".
TEST(WidePath, DirectoryAndBaseOfHostPaths) {
  // A bare name has the directory ".", not an empty one. Below a root the slash stays, since "C:"
  // without it would no longer name the drive's root.
  const std::vector<DirectoryCase> cases = {
      {"/KELVO.CFG", "/", "KELVO.CFG"},     {"/bbs/lord/3RDPARTY.DAT", "/bbs/lord", "3RDPARTY.DAT"},
      {"C:/KELVO.CFG", "C:/", "KELVO.CFG"}, {"C:/BBS/KELVO.CFG", "C:/BBS", "KELVO.CFG"},
      {"KELVO.CFG", ".", "KELVO.CFG"},      {"sub/KELVO.CFG", "sub", "KELVO.CFG"},
  };
  for (const DirectoryCase& c : cases) {
    // These rows have no name of their own, so the path identifies them.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files::DirectoryOf(c.path), c.directory);
    EXPECT_EQ(files::BaseOf(c.path), c.base);
  }
}

}  // namespace
