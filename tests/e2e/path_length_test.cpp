// Paths at the length of a text: a directory from KELVO.CFG joined with the
// name of the file in it (LORD's "3rdparty.dat", the add-on's "kelvo.dat")
// of 254 and 255 characters names that file, and one of 256 names none: no
// file is ever taken from a path cut to 255 (a decoy lies at the cut name).
// Each length comes in two forms: a tree of directories whose text ends in a
// backslash, and a directory text without one, which makes directory and
// name one file name in the start directory, of 254 or 255 bytes: the new
// file that replaces it has a name of its own short length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

enum class Form {
  kTree,     // "p\p\...\": directories below the start directory
  kOneName,  // "ppp...": directory and file name make one name
};

struct LengthCase {
  std::string name;
  Form form;
  std::size_t joined;  // the length of directory text and file name
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<LengthCase> LengthCases() {
  std::vector<LengthCase> cases;
  for (const Form form : {Form::kTree, Form::kOneName}) {
    for (const std::size_t joined : {254u, 255u, 256u}) {
      cases.push_back({std::string(form == Form::kTree ? "Tree" : "OneName") + "Joined" +
                           std::to_string(joined),
                       form, joined});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<LengthCase>& info) {
  return info.param.name;
}

// Letters that never repeat within 26, so that a cut at the wrong place shows.
// Each begins `shift` letters later, so that no two components are alike.
std::string Pattern(std::size_t length, char first = 'a', std::size_t shift = 0) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(first + (shift + i) % 26);
  return text;
}

// A directory text of `length` characters as KELVO.CFG holds it, and the
// host directory that it names below `cwd` (made here, a component at a
// time) and the prefix of a file's host path in it.
struct DirectoryText {
  std::string text;         // as stored
  std::string host;         // the directory that holds the file
  std::string file_prefix;  // host path of a file in it, up to its DOS name
};

DirectoryText MakeDirectoryText(const std::string& cwd, Form form, std::size_t length) {
  DirectoryText dir;
  if (form == Form::kOneName) {
    dir.text = Pattern(length, 'A');
    dir.host = cwd;
    dir.file_prefix = cwd + "/" + dir.text;
    return dir;
  }
  dir.host = cwd;
  std::size_t shift = 0;
  while (dir.text.size() < length) {
    const std::size_t left = length - dir.text.size();  // for components and their backslashes
    std::size_t part = std::min<std::size_t>(left - 1, 60);
    if (left - (part + 1) == 1) --part;  // leave room for one more "x\"
    const std::string component = Pattern(part, 'a', shift++);
    dir.text += component + "\\";
    dir.host += "/" + component;
    MakeDirectory(dir.host);
  }
  dir.file_prefix = dir.host + "/";
  return dir;
}

// The two entry lines, with the command line cut at 255 characters as it is
// for a text.
std::string CutEntry(const std::string& game_dir, const std::string& lord_dir) {
  return (game_dir + "KELVO * " + lord_dir).substr(0, 255) + "\r\n" + kTitleLine + "\r\n";
}

const std::string kList = "; LORD add-ons\r\nUTIL.EXE * C:\\LORD\\\r\n`2Some util\r\n";
const std::string kLog = "Day one\r\n";

// --- LORD's directory: the list and the daily log ----------------------------------

class JoinedListPath : public ::testing::TestWithParam<LengthCase> {};

// Up to 255: Install with the notice and Uninstall edit the list named so
// (the log too); past it, Install and Uninstall stop with 3, and neither
// the list nor the decoy at the cut name, which holds an entry, changes.
TEST_P(JoinedListPath, NamesTheListUpTo255) {
  const LengthCase& c = GetParam();
  TempDir cwd;
  const DirectoryText lord = MakeDirectoryText(cwd.path(), c.form, c.joined - 12);
  const std::string list = lord.file_prefix + "3rdparty.dat";
  const std::string log = lord.file_prefix + "lognow.txt";
  ASSERT_EQ((lord.text + "3rdparty.dat").size(), c.joined);
  // One name of 256 bytes is more than the host holds: then only the decoy is there.
  const bool list_there = c.form == Form::kTree || c.joined <= 255;
  if (list_there) PutFile(list, kList);
  PutFile(log, kLog);
  MakeDirectory(cwd / "game");
  PutFile(cwd / "KELVO.CFG", ConfigFile(lord.text, "game\\"));
  const std::string entry = CutEntry("game\\", lord.text);

  if (c.joined > 255) {
    const std::string decoy = lord.file_prefix + "3rdparty.da";  // the path cut to 255
    PutFile(decoy, kList + entry);
    const FileState list_before = list_there ? StateOf(list) : FileState{};
    const FileState decoy_before = StateOf(decoy);
    const std::vector<std::string> names = ListDirectory(lord.host);
    for (const char* key : {"i", "u"}) {
      SCOPED_TRACE(key);
      KcfgRun run(cwd.path());
      PtySession& s = run.session();
      ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
      ASSERT_TRUE(run.ConfigureFromFile()) << s.ScreenText();
      run.Press(key);
      EXPECT_EQ(run.ExitCode(), 3) << s.ScreenText();
      EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 3));
      if (list_there) {
        EXPECT_EQ(StateOf(list), list_before);
      }
      EXPECT_EQ(StateOf(decoy), decoy_before);
      EXPECT_EQ(ReadFileBytes(log), kLog);
      EXPECT_EQ(ListDirectory(lord.host), names);
    }
    return;
  }

  const std::vector<std::string> names = ListDirectory(lord.host);
  KcfgRun run(cwd.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  ASSERT_TRUE(run.ConfigureFromFile()) << s.ScreenText();
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  EXPECT_EQ(s.RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("Y")) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(list), kList + entry);
  EXPECT_EQ(ReadFileBytes(log), kLog + kNotice);
  EXPECT_EQ(ListDirectory(lord.host), names);
  ASSERT_TRUE(run.UninstallAndContinue()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(list), kList);
  EXPECT_EQ(ListDirectory(lord.host), names);
  EXPECT_EQ(ListDirectory(cwd / "game"), std::vector<std::string>{});
  EXPECT_EQ(run.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, JoinedListPath, ::testing::ValuesIn(LengthCases()), CaseName);

// --- The add-on's directory: the game data file ---------------------------------------

class JoinedGameDataPath : public ::testing::TestWithParam<LengthCase> {};

// Up to 255: Configure creates KELVO.DAT named so, Install puts the entry
// in (its command line cut at 255), Uninstall erases the file. Past it,
// Configure stops with 3, creates nothing and takes no decoy at the cut
// name for the file (so no Install or Uninstall can follow in that run).
TEST_P(JoinedGameDataPath, NamesKelvoDatUpTo255) {
  const LengthCase& c = GetParam();
  TempDir cwd;
  const DirectoryText game = MakeDirectoryText(cwd.path(), c.form, c.joined - 9);
  const std::string data = game.file_prefix + "kelvo.dat";
  ASSERT_EQ((game.text + "kelvo.dat").size(), c.joined);
  MakeDirectory(cwd / "lord");
  PutFile(cwd / "lord/3RDPARTY.DAT", kList);
  PutFile(cwd / "lord/LOGNOW.TXT", kLog);
  PutFile(cwd / "KELVO.CFG", ConfigFile("lord\\", game.text));
  const std::string decoy = game.file_prefix + "kelvo.da";  // the path cut to 255
  if (c.joined > 255) PutFile(decoy, "decoy");
  const std::vector<std::string> names = ListDirectory(game.host);

  KcfgRun run(cwd.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  if (c.joined > 255) {
    run.Press("c");
    ASSERT_TRUE(s.WaitForText(kAdvice2)) << s.ScreenText();
    run.Press(" ");
    EXPECT_EQ(run.ExitCode(), 3) << s.ScreenText();
    EXPECT_TRUE(ShowsRuntimeErrorOnce(s, 3));
    EXPECT_EQ(ListDirectory(game.host), names);
    EXPECT_EQ(ReadFileBytes(decoy), "decoy");
    return;
  }
  ASSERT_TRUE(run.ConfigureFromFile()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(data), kGameData);
  std::vector<std::string> with_data = names;
  with_data.push_back(data.substr(data.find_last_of('/') + 1));
  std::sort(with_data.begin(), with_data.end());
  EXPECT_EQ(ListDirectory(game.host), with_data);
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("N")) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(cwd / "lord/3RDPARTY.DAT"), kList + CutEntry(game.text, "lord\\"));
  ASSERT_TRUE(run.UninstallAndContinue()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(cwd / "lord/3RDPARTY.DAT"), kList);
  EXPECT_EQ(ListDirectory(game.host), names);
  EXPECT_EQ(run.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, JoinedGameDataPath, ::testing::ValuesIn(LengthCases()), CaseName);

}  // namespace
}  // namespace e2e
