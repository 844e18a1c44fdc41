// kcfg.exe, the Windows build, end to end: under wine, in a pseudo-terminal
// whose screen is read cell by cell through libvterm. Wine's console keeps
// the screen itself and writes out what changed, so these tests look at the
// screen as it stands, never at the bytes that came. KCFG_BINARY names the
// kcfg.exe (the test command sets it for each Windows build); without a
// Windows program there every test here is skipped.
// The terminal's Ctrl-C reaches the program as the console's Ctrl-C event,
// as on Windows. Not here, for wine cannot show it: the read-only rule
// (under wine root may open a read-only file for writing); the unit tests
// cover it, and Ctrl-Break and a closed window, which a terminal cannot
// send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/menu_screen.h"
#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// A directory's names in upper case, sorted: Windows does not tell names
// apart by their letters' case, so neither does a test of what it made.
std::vector<std::string> NamesInAnyCase(const std::string& dir) {
  std::vector<std::string> names = ListDirectory(dir);
  for (std::string& name : names) name = Upper(name);
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of the file in `dir` named `name` in any letter case.
std::optional<std::string> ReadInAnyCase(const std::string& dir, const std::string& name) {
  for (const std::string& entry : ListDirectory(dir)) {
    if (Upper(entry) == Upper(name)) return ReadFileBytes(dir + "/" + entry);
  }
  return std::nullopt;
}

class WindowsSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = NoWindowsProgramUnderTest(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(WindowsSmoke, MenuCellByCellThenQuitEndsWith0) {
  for (const char* key : {"Q", "q"}) {
    SCOPED_TRACE(std::string("key ") + key);
    TempDir dir;
    KcfgRun run(dir.path());
    ASSERT_TRUE(run.AwaitMenu()) << run.session().ScreenText();
    EXPECT_EQ(MenuDifference(run.session().Screen()), "");
    EXPECT_EQ(run.Quit(), 0);
    EXPECT_TRUE(MenuOnScreen(run.session())) << run.session().ScreenText();
    EXPECT_TRUE(ListDirectory(dir.path()).empty());
  }
}

// Configure through the setup dialog (one directory refused on the way),
// Install with the notice, Uninstall, Quit; with drive letters, as typed on
// Windows.
TEST_F(WindowsSmoke, ConfigureInstallUninstallQuit) {
  TempDir dir;
  const BbsTree tree = MakeBbsTree(dir);

  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();

  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sysop Name")) << s.ScreenText();
  ASSERT_TRUE(run.Answer(kBbsPrompt, "My BBS")) << s.ScreenText();
  ASSERT_TRUE(run.Answer(kLordPrompt, WindowsPathOf(tree.game))) << s.ScreenText();
  ASSERT_TRUE(run.Answer(kLordPrompt, WindowsPathOf(tree.lord), 2)) << s.ScreenText();
  ASSERT_TRUE(AwaitCursorBelow(s, kKelvoPrompt)) << s.ScreenText();
  EXPECT_TRUE(ShowsInColour(s, 2, 0, kSysOpPrompt, kLightRed));
  EXPECT_TRUE(ShowsInColour(s, 3, 0, "Sysop Name", kLightRed));
  EXPECT_TRUE(ShowsInColour(s, 8, 0, "INVALID", kLightRed));
  EXPECT_TRUE(ShowsInColour(s, 9, 0, kLordPrompt, kGreen));
  EXPECT_TRUE(ShowsInColour(s, 11, 0, "VERIFIED!", kLightGreen));
  EXPECT_TRUE(ShowsInColour(s, 12, 0, kKelvoPrompt, kGreen));
  run.Press(WindowsPathOf(tree.game) + "\r");
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  EXPECT_EQ(MenuDifference(s.Screen()), "");

  const std::string lord_dir = WindowsPathOf(tree.lord) + "\\";
  const std::string game_dir = WindowsPathOf(tree.game) + "\\";
  const std::string config = "Sysop Name\r\nMy BBS\r\n" + lord_dir + "\r\n" + game_dir + "\r\n";
  EXPECT_EQ(NamesInAnyCase(dir.path()), (std::vector<std::string>{"GAME", "KELVO.CFG", "LORD"}));
  EXPECT_EQ(ReadInAnyCase(dir.path(), "KELVO.CFG"), config);
  EXPECT_EQ(NamesInAnyCase(tree.game), (std::vector<std::string>{"KELVO.DAT", "KELVO.EXE"}));
  EXPECT_EQ(ReadInAnyCase(tree.game, "KELVO.DAT"), kGameData);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), tree.list_before);

  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  EXPECT_EQ(s.RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("Y")) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"),
            tree.list_before + Entry(game_dir, lord_dir));
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before + kNotice);
  EXPECT_EQ(ListDirectory(tree.lord), tree.lord_files);

  run.Press("u");
  ASSERT_TRUE(s.WaitForRowText(kBelowMenuRow + 1, "<MORE>")) << s.ScreenText();
  EXPECT_EQ(s.RowText(kBelowMenuRow), "Uninstalled!");
  run.Press(" ");
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), tree.list_before);
  EXPECT_EQ(NamesInAnyCase(tree.game), std::vector<std::string>{"KELVO.EXE"});
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before + kNotice);
  EXPECT_EQ(ListDirectory(tree.lord), tree.lord_files);
  EXPECT_EQ(ReadInAnyCase(dir.path(), "KELVO.CFG"), config);

  EXPECT_EQ(run.Quit(), 0);
}

// The interrupt key in the middle of the setup dialog: "^C" after what was
// typed, 255, and no KELVO.CFG: the new file made for it is gone too.
TEST_F(WindowsSmoke, InterruptInTheDialogEndsWith255WritingNothing) {
  TempDir dir;
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sysop Name")) << s.ScreenText();
  ASSERT_TRUE(s.WaitForRowText(4, kBbsPrompt)) << s.ScreenText();
  run.Press("My B");
  ASSERT_TRUE(s.WaitForRowText(5, "My B")) << s.ScreenText();
  run.Press("\x03");
  EXPECT_EQ(run.ExitCode(), 255) << s.ScreenText();
  EXPECT_EQ(s.RowText(5), "My B^C") << s.ScreenText();
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
}

// A command that ends the program: what it shows last and the exit code.
struct EndingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // in the current directory
  bool configure_first;  // C and a key at the summary of KELVO.CFG, before `key`
  std::string key;
  std::optional<int> runtime_error;  // the failure stop's number, if it comes to that
  std::string shown;                 // else the text the command ends with
  int exit_code;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowsSmokeEnding : public WindowsSmoke, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(WindowsSmokeEnding, ShowsWhyAndEndsWithItsCode) {
  const EndingCase& c = GetParam();
  TempDir dir;
  MakeDirectory(dir / "game");
  for (const auto& [name, bytes] : c.files) PutFile(dir / name, bytes);
  const std::vector<std::string> names = ListDirectory(dir.path());
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  if (c.configure_first) {
    ASSERT_TRUE(run.ConfigureFromFile()) << s.ScreenText();
  }
  run.Press(c.key);
  EXPECT_EQ(run.ExitCode(), c.exit_code) << s.ScreenText();
  if (c.runtime_error) {
    EXPECT_TRUE(ShowsRuntimeErrorOnce(s, *c.runtime_error));
  } else {
    EXPECT_NE(s.ScreenText().find(c.shown), std::string::npos) << s.ScreenText();
    EXPECT_FALSE(FindRuntimeError(s).has_value()) << s.ScreenText();
  }
  // The files are as they were.
  EXPECT_EQ(ListDirectory(dir.path()), names);
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WindowsSmokeEnding,
    ::testing::Values(
        // No list in the current directory: file not found.
        EndingCase{"InstallWithoutList", {{"LOGNOW.TXT", "Day one\r\n"}}, false, "i", 2, "", 2},
        // KELVO.CFG names a LORD directory that does not exist: path not found.
        EndingCase{"InstallIntoMissingDirectory",
                   {{"3RDPARTY.DAT", "DECOY\r\n"}, {"KELVO.CFG", ConfigFile("nolord\\", "game\\")}},
                   true,
                   "i",
                   3,
                   "",
                   3},
        // The interrupt key at the menu.
        EndingCase{"InterruptAtTheMenu",
                   {{"3RDPARTY.DAT", "ONE.EXE\r\nOne\r\n"}},
                   false,
                   "\x03",
                   std::nullopt,
                   "^C",
                   255},
        EndingCase{"UninstallNeverInstalled",
                   {{"3RDPARTY.DAT", "ONE.EXE\r\nOne\r\n"}},
                   false,
                   "u",
                   std::nullopt,
                   "The castle of the Kelvothar has never been installed!",
                   0}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
