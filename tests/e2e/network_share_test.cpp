// Paths that begin with two separators. For kcfg.exe they are on a network
// share ("\\server\share\LORD", either slash): under wine, \\localhost\NAME
// is the host directory that $WINEPREFIX/dosdevices/unc/localhost/NAME
// links to, so a test makes a share of its own there. For the POSIX
// program they are paths from the root, as one leading separator is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/binary_file.h"
#include "e2e/harness/windows_program.h"
#include "e2e/host_fixtures.h"

namespace e2e {
namespace {

using namespace fixtures;

// A directory of this system as wine's share \\localhost\name(), for as long
// as this object lives: a link of a name no other test takes in the wine
// prefix of the kcfg.exe under test.
class WineShare {
 public:
  explicit WineShare(const std::string& target) {
    const std::string program = ProgramUnderTest("KCFG_BINARY", KCFG_BINARY);
    if (!ReadyToRun(program)) return;  // the prefix is made first
    const std::string unc = WinePrefixFor(program) + "/dosdevices/unc";
    ::mkdir(unc.c_str(), 0755);
    ::mkdir((unc + "/localhost").c_str(), 0755);
    static int made_here = 0;
    name_ = "kcfgshare" + std::to_string(::getpid()) + "n" + std::to_string(++made_here);
    link_ = unc + "/localhost/" + name_;
    made_ = ::symlink(target.c_str(), link_.c_str()) == 0;
  }
  ~WineShare() {
    if (made_) ::unlink(link_.c_str());
  }
  WineShare(const WineShare&) = delete;
  WineShare& operator=(const WineShare&) = delete;
  bool made() const { return made_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string link_;
  bool made_ = false;
};

// `text` with each "<share>" replaced by `share` and each "<SHARE>" by it in
// capitals.
std::string WithShare(std::string text, const std::string& share) {
  std::string upper = share;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const auto& [mark, name] : {std::pair<std::string, std::string>{"<share>", share},
                                   std::pair<std::string, std::string>{"<SHARE>", upper}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), name);
    }
  }
  return text;
}

// A directory as the dialog stores it: with a final backslash.
std::string Stored(const std::string& typed) {
  return !typed.empty() && typed.back() == '\\' ? typed : typed + "\\";
}

// A whole run (Configure's dialog, Install with the notice, Uninstall) on
// the directories as typed, each below the start directory's tree in
// `lord` and `kelvo` of the host.
struct TypedCase {
  const char* name;
  std::string lord;   // as typed, "<share>" for the share's name
  std::string kelvo;  // the same
};

void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

// Configure, Install and Uninstall on the directories typed as `lord` and
// `kelvo` (run in `cwd`; the host directories are `tree.lord` and
// `tree.game`): every answer verified, the texts stored as typed, the files
// found through them.
void RunThrough(const std::string& cwd, const BbsTree& tree, const std::string& lord,
                const std::string& kelvo) {
  KcfgRun run(cwd);
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sam"));
  ASSERT_TRUE(run.Answer(kBbsPrompt, "Castle BBS"));
  ASSERT_TRUE(run.Answer(kLordPrompt, lord));
  ASSERT_TRUE(s.WaitForRowText(8, "VERIFIED!")) << s.ScreenText();
  ASSERT_TRUE(run.Answer(kKelvoPrompt, kelvo));
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  EXPECT_EQ(s.CountInOutput("INVALID"), 0u);
  EXPECT_EQ(ReadFileBytes(cwd + "/kelvo.cfg"),
            "Sam\r\nCastle BBS\r\n" + Stored(lord) + "\r\n" + Stored(kelvo) + "\r\n");
  EXPECT_EQ(ReadFileBytes(tree.game + "/kelvo.dat"), kGameData);

  ASSERT_TRUE(run.InstallToQuestion()) << s.ScreenText();
  EXPECT_EQ(s.RowText(11), "Installed!");
  ASSERT_TRUE(run.AnswerAndContinue("Y")) << s.ScreenText();
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"),
            tree.list_before + Entry(Stored(kelvo), Stored(lord)));
  EXPECT_EQ(ReadFileBytes(tree.lord + "/LOGNOW.TXT"), tree.log_before + kNotice);

  ASSERT_TRUE(run.UninstallAndContinue()) << s.ScreenText();
  EXPECT_EQ(s.CountInOutput("Uninstalled!"), 1u);
  EXPECT_EQ(ReadFileBytes(tree.lord + "/3RDPARTY.DAT"), tree.list_before);
  EXPECT_EQ(ListDirectory(tree.lord), tree.lord_files);
  EXPECT_EQ(ListDirectory(tree.game), std::vector<std::string>{"KELVO.EXE"});
  EXPECT_EQ(run.Quit(), 0);
}

class WindowsNetworkShare : public ::testing::TestWithParam<TypedCase> {
 protected:
  void SetUp() override {
    if (const std::string why = NoWindowsProgramUnderTest(); !why.empty()) GTEST_SKIP() << why;
  }
};

// The LORD directory and the add-on's on \\localhost\<share>, the start
// directory beside it, not on the share.
TEST_P(WindowsNetworkShare, ConfigureInstallAndUninstallThere) {
  const TypedCase& c = GetParam();
  TempDir dir;
  MakeDirectory(dir / "share");
  MakeDirectory(dir / "cwd");
  const BbsTree tree = MakeBbsTree(dir / "share/LORD", dir / "share/KELVO");
  const WineShare share(dir / "share");
  ASSERT_TRUE(share.made()) << "no share in the wine prefix";
  RunThrough(dir / "cwd", tree, WithShare(c.lord, share.name()), WithShare(c.kelvo, share.name()));
  EXPECT_EQ(ListDirectory(dir / "cwd"), std::vector<std::string>{"kelvo.cfg"});
  EXPECT_EQ(ListDirectory(dir / "share"), (std::vector<std::string>{"KELVO", "LORD"}));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, WindowsNetworkShare,
    ::testing::Values(TypedCase{"BackslashesAndSlashes", "\\\\localhost\\<share>\\LORD",
                                "//localhost/<share>/KELVO"},
                      TypedCase{"OtherLetterCaseWithFinalSeparators",
                                "\\\\LOCALHOST\\<SHARE>\\lord\\", "//LocalHost/<SHARE>/kelvo/"},
                      TypedCase{"SeparatorsMixed", "\\/localhost/<share>\\LORD",
                                "/\\localhost\\<SHARE>/Kelvo\\"},
                      TypedCase{"EmptyComponentsOnTheShare", "\\\\localhost\\<share>\\\\LORD",
                                "//localhost/<share>//KELVO//"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// A server alone names no share, and no directory on one: the dialog finds
// no list there.
TEST(WindowsNetworkShareServerAlone, IsInvalid) {
  if (const std::string why = NoWindowsProgramUnderTest(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  KcfgRun run(dir.path());
  PtySession& s = run.session();
  ASSERT_TRUE(run.AwaitMenu()) << s.ScreenText();
  run.Press("c");
  ASSERT_TRUE(run.Answer(kSysOpPrompt, "Sam"));
  ASSERT_TRUE(run.Answer(kBbsPrompt, "Castle BBS"));
  ASSERT_TRUE(run.Answer(kLordPrompt, "\\\\localhost"));
  ASSERT_TRUE(s.WaitForRowText(8, "INVALID")) << s.ScreenText();
  run.Press("\x03");
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
}

// For the POSIX program two leading separators are a path from the root, as
// one is: the same run on the tree's absolute paths typed so.
class TwoLeadingSeparators : public ::testing::TestWithParam<TypedCase> {
 protected:
  void SetUp() override {
    if (const std::string why = WindowsStandsInTheWay(WindowsLimit::kNetworkShares); !why.empty())
      GTEST_SKIP() << why;
  }
};

TEST_P(TwoLeadingSeparators, NameAPathFromTheRoot) {
  const TypedCase& c = GetParam();
  TempDir dir;
  MakeDirectory(dir / "cwd");
  const BbsTree tree = MakeBbsTree(dir);
  // "<share>" stands for the temporary directory's path without its leading "/".
  const std::string below_root = dir.path().substr(1);
  RunThrough(dir / "cwd", tree, WithShare(c.lord, below_root), WithShare(c.kelvo, below_root));
  EXPECT_EQ(ListDirectory(dir / "cwd"), std::vector<std::string>{"kelvo.cfg"});
}

INSTANTIATE_TEST_SUITE_P(
    Typed, TwoLeadingSeparators,
    ::testing::Values(TypedCase{"Backslashes", "\\\\<share>\\lord", "\\\\<share>\\game\\"},
                      TypedCase{"Slashes", "//<share>/lord/", "//<share>/game"},
                      TypedCase{"Mixed", "\\/<share>/lord", "/\\<share>\\game"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
