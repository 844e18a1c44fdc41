// The whole flow in one run: Configure through the dialog, Install with the
// notice, Uninstall, Install again, Quit; every file checked after each step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

// Drives one kcfg session through a pseudo-terminal and compares the bytes on disk after each
// command. Each stage starts from the files the previous one left, so the order of the blocks
// matters. Steps that later ones depend on use ASSERT and end the run; most file checks use
// EXPECT, so several mismatches can show up together.
TEST(Flow, ConfigureInstallUninstallInstallQuit) {
  TempDir dir;
  const BbsTree tree = MakeBbsTree(dir);

  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu());

  // Configure: the dialog, one directory refused on the way.
  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sysop Name"));
  ASSERT_TRUE(run.Answer(kBbsPrompt, "My BBS"));
  // The game directory is the wrong answer here, so the same prompt has to come again before the
  // LORD directory is given.
  ASSERT_TRUE(run.Answer(kLordPrompt, tree.game));
  ASSERT_TRUE(run.Answer(kLordPrompt, tree.lord, 2));
  ASSERT_TRUE(run.Answer(kKelvoPrompt, tree.game));
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  // Searched in the raw output because the menu is back on the screen by now.
  EXPECT_NE(s.RawOutput().find("INVALID"), std::string::npos);
  EXPECT_NE(s.RawOutput().find("Creating "), std::string::npos);

  const std::string lord_dir = tree.lord + "\\";
  const std::string game_dir = tree.game + "\\";
  // Both directories were typed without a trailing backslash, yet the file must hold them with
  // one.
  const std::string config = "Sysop Name\r\nMy BBS\r\n" + lord_dir + "\r\n" + game_dir + "\r\n";
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"game", "kelvo.cfg", "lord"}));
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"), config);
  EXPECT_EQ(ListDirectory(tree.game), (std::vector<std::string>{"KELVO.EXE", "kelvo.dat"}));
  EXPECT_EQ(ReadFileBytes(tree.game + "/kelvo.dat"), kGameData);
  // Configuring alone must leave the list and the log untouched.
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), tree.list_before);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before);

  // Install, with the notice.
  const std::string installed = tree.list_before + Entry(game_dir, lord_dir);
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  EXPECT_EQ(s.RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("Y"));
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), installed);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before + kNotice);
  EXPECT_EQ(ListDirectory(tree.lord), tree.lord_files);
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"), config);
  EXPECT_EQ(ReadFileBytes(tree.game + "/kelvo.dat"), kGameData);

  // Uninstall: the entry and the tree.game data file go.
  run.Press("u");
  // Waiting for the lower row first means the message above it is already drawn when it is
  // checked.
  ASSERT_TRUE(s.WaitForRowText(kBelowMenuRow + 1, "<MORE>")) << s.ScreenText();
  EXPECT_EQ(s.RowText(kBelowMenuRow), "Uninstalled!");
  run.Press(" ");
  ASSERT_TRUE(run.AwaitMenu());
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), tree.list_before);
  EXPECT_EQ(ListDirectory(tree.game), std::vector<std::string>{"KELVO.EXE"});
  // Uninstalling does not take the notice back out of the log.
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before + kNotice);
  EXPECT_EQ(ListDirectory(tree.lord), tree.lord_files);
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"), config);

  // Install again: the log gets the notice a second time.
  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  ASSERT_TRUE(run.AnswerAndContinue("y"));
  // The same bytes as after the first install, so the entry stands there once, not twice.
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), installed);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before + kNotice + kNotice);
  EXPECT_EQ(ListDirectory(tree.lord), tree.lord_files);
  // Installing does not bring back kelvo.dat, which the configure step had created.
  EXPECT_EQ(ListDirectory(tree.game), std::vector<std::string>{"KELVO.EXE"});

  EXPECT_EQ(run.Quit(), 0);
  EXPECT_TRUE(MenuOnScreen(s)) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(dir / "kelvo.cfg"), config);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"game", "kelvo.cfg", "lord"}));
}

}  // namespace
}  // namespace e2e
